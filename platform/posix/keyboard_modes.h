// The keyboard modes that the key wait asks of the terminal: the queries, the terminal's answers,
// and the request that they allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/posix/key_decode.h"

namespace quadratic::platform::posix {

// The exchange goes in rounds, each ended by the primary device attributes (CSI c), which every
// VT-style terminal answers, and answers after the queries before it: that answer ends the round.
//
// First only what every terminal reads harmlessly: the secondary device attributes (CSI > c),
// which a terminal answers only when it reads the '>' marker, and the primary ones.
inline constexpr std::string_view kMarkerQuery = "\x1b[>c\x1b[c";
// Then, only to a terminal that answered the first: the keyboard protocol's flags and
// modifyOtherKeys' value; of xterm (its secondary attributes say 41) also the state of its numLock
// handling (1035) and of the keypad mode (DECNKM, 66).  A terminal that reads markers need not know
// DECRQM: qterminal prints the final "p" of each.
inline constexpr std::string_view kModeQuery = "\x1b[?u\x1b[?4m\x1b[c";
inline constexpr std::string_view kXtermModeQuery = "\x1b[?u\x1b[?4m\x1b[?1035$p\x1b[?66$p\x1b[c";
// The terminal type that xterm gives first in its secondary device attributes.
inline constexpr std::uint32_t kXtermType = 41;
// After a request, the primary device attributes again: bytes before its answer were sent in the
// old modes, bytes after it in the new ones.
inline constexpr std::string_view kModeMark = "\x1b[c";

// How long a round waits for the next byte of the answers (a pipe, a terminal that is no VT, or a
// slow line).  Each byte that arrives waits again, up to kRoundLimitMs in all.
inline constexpr int kReplyWaitMs = 250;
inline constexpr int kRoundLimitMs = 3000;

// A DECRQM answer: 0 the terminal does not know the mode, 1 set, 2 reset, 3 and 4 permanently so.
enum class ModeState : std::uint8_t { unknown, set, reset, permanently_set, permanently_reset };

struct TerminalAnswers {
    bool device_attributes = false;      // ESC [ ? ... c: the round is over
    bool secondary_attributes = false;   // ESC [ > type ; ... c: the terminal reads private markers
    std::uint32_t terminal_type = 0;     // the type it gave there
    std::uint32_t terminal_version = 0;  // and the version after it
    bool keyboard_protocol = false;      // ESC [ ? flags u
    bool modify_other_keys = false;      // ESC [ > 4 ; value m
    std::uint32_t modify_other_keys_value = 0;
    ModeState num_lock = ModeState::unknown;  // ESC [ ? 1035 ; state $ y
    ModeState keypad = ModeState::unknown;    // ESC [ ? 66 ; state $ y
};

// Records a reply in the answers where it answers a query.
void record_reply(const Reply& reply, TerminalAnswers& answers);

// The terminal's identity from its secondary attributes, where it answered them, and TERM.
Terminal terminal_of(const TerminalAnswers& answers, std::string_view term);

enum class ReplyStatus {
    reply,       // the first `length` bytes are a reply (recorded in the answers when it is known)
    not_reply,   // the first byte belongs to a key
    need_more,   // the bytes so far could begin a reply
    unfinished,  // a reply begun and not ended (too long, or cut short): its first `length` bytes
                 // are dropped, and the rest up to its final byte is to be dropped as it comes
};

struct ReplyScan {
    ReplyStatus status = ReplyStatus::not_reply;
    std::size_t length = 0;
};

// Whether `bytes` begin with a terminal's reply, as decode tells it; `final`: no more bytes follow
// in time.  A reply that was asked for is recorded.  For a reader that wants the replies alone.
ReplyScan scan_reply(std::span<const std::uint8_t> bytes, bool final, TerminalAnswers& answers);

// The longest request or restoring sequence.
inline constexpr std::size_t kMaxModeSequence = 48;

struct ModeRequest {
    KeyboardMode decode_as = KeyboardMode::standard;
    char request[kMaxModeSequence] = {};
    std::size_t request_size = 0;
    char restore[kMaxModeSequence] = {};  // written before the wait returns, on every path
    std::size_t restore_size = 0;
};

// The second round's queries for a terminal that answered the first: kXtermModeQuery of xterm,
// kModeQuery of the others.
std::string_view mode_query(const TerminalAnswers& answers);

// The best mode that the answers allow: the keyboard protocol with flags 1+8 where it answered;
// else modifyOtherKeys 2, decoded as such only where the terminal confirmed that it knows the mode
// (elsewhere a lone 08 may still be Ctrl+H); where xterm confirmed its numLock handling and the
// keypad mode, numLock handling off and the application keypad on, so that the keypad keys come as
// themselves with their modifiers.  Nothing for a terminal that did not answer the first round.
ModeRequest choose_mode(const TerminalAnswers& answers);

}  // namespace quadratic::platform::posix
