// The key read: the terminal's bytes taken one at a time, so that nothing past the key that the
// wait returns is read, and sorted into keys and the terminal's replies.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/posix/key_decode.h"

namespace quadratic::platform::posix {

// What came next on the terminal.
enum class Next {
    key,          // a key event
    reply,        // a reply of the terminal, recorded in the answers
    silent,       // nothing began within the time
    interrupted,  // a signal was acted on meanwhile (a stop may have changed the modes)
    failed,       // the terminal cannot be read
};

// Reads until the next key or reply is whole.  `until_ms` (on the monotonic clock; negative: no
// limit) bounds the wait for its first byte; once it has begun it is read to its end, each byte
// within the wait for the rest of a sequence.  `answers_due`: an answer of the terminal's is on its
// way, so that an ESC may be its start.  `as_typed`: a key whose bytes are all read here, while
// the wait was blocked, is given the modifiers that the Linux console says are held.
Next read_next(int fd, long long until_ms, bool answers_due, bool as_typed, InputEvent& event,
               Reply& reply);

// How the bytes read from now on are decoded: as the terminal sends them in its own modes, or in
// the keyboard mode asked for once the terminal has taken it; and which terminal sends them.
void decode_as(KeyboardMode mode);
KeyboardMode decoding();
void decode_from(Terminal terminal);

// Keys that came while the terminal was being asked, handed to the wait before any other.
void hold_key(const InputEvent& event);
bool take_held_key(InputEvent& event);
bool key_held();

// Whether bytes of a sequence (a key's or a reply's) have been read and not yet decided.
bool sequence_begun();

// From here on the bytes read are past the key that the wait returns: they are kept, to be given
// back to the terminal's input for whoever reads next.
void keep_bytes_read_past();
// Gives the kept bytes back to the terminal's input, in order, where the system lets a process do
// so (while the wait's mode is still in force, so that they are taken as they were typed: not
// echoed, not edited); the rest is lost.
void give_back_bytes_read_past(int fd);
// Reads what is waiting now into the kept bytes (before the mode goes back), so that the bytes
// given back stay in front of it; only where they can be given back.
void take_waiting_bytes(int fd);

void reset_key_read();

}  // namespace quadratic::platform::posix
