// Turns the bytes that a terminal sends for a key into the console key event of that key: the
// Windows virtual-key code, the control-key state and the character of the US keyboard layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console.h"
#include "platform/posix/keyboard_modes.h"

namespace quadratic::platform::posix {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.  Terminals
// send a sequence in one write, so its bytes arrive well within this; a person does not type a
// second key that fast.
inline constexpr int kEscapeDelayMs = 50;

// The longest sequence that is waited for: its first this many bytes are passed over and the rest
// read afresh.  No key sends anything near as long.
inline constexpr std::size_t kMaxSequenceLength = 64;

enum class DecodeStatus {
    key,        // a key event, made of the first `length` bytes
    need_more,  // the bytes so far begin a sequence; read more, or decode again with final set
    skip,       // the first `length` bytes are no key (unknown, broken or not wanted): drop them
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::need_more;
    std::size_t length = 0;
    InputEvent event{};
};

// Decodes the first key of `bytes`.  `final` says that no more bytes follow in time (the delay has
// passed, or the buffer is full): then the result is never need_more.  The result depends only on
// the bytes that it consumes, so bytes split across reads decode as they do in one piece.
//
// Characters beyond ASCII come as UTF-8 and arrive as a press of a letter key (the A key stands in,
// since only letter keys pass their character through) whose character is the code point itself
// for U+0080..U+00FF and '?' for every other one; with the Alt prefix, Ctrl or Alt they are passed
// over, since no key of the table types them.
//
// `mode` is the keyboard mode that the terminal confirmed.  Under modifyOtherKeys 2 every key with
// Ctrl arrives as a sequence except Ctrl+Backspace, so a lone 08 is that key.  The other bytes mean
// the same in every mode: the keyboard protocol sends only sequences that the default modes read.
DecodeResult decode_key(std::span<const std::uint8_t> bytes, bool final,
                        KeyboardMode mode = KeyboardMode::standard);

// A control sequence, ESC [ ... final, taken apart by the grammar that the keys are read with: the
// terminals' replies are read by it too.
struct ControlSequence {
    enum class Status : std::uint8_t {
        none,       // the bytes begin no control sequence (or one that the grammar rejects)
        need_more,  // a beginning: read more, or parse again with final set
        complete,   // the first `length` bytes
        too_long,   // still going after kMaxSequenceLength bytes, which are `length`
    };
    static constexpr std::size_t kParameters = 4;
    Status status = Status::none;
    std::size_t length = 0;
    std::uint8_t marker = 0;        // the private marker (< = > ?) before the parameters, or 0
    std::uint8_t intermediate = 0;  // the last intermediate byte, or 0
    std::uint8_t final = 0;
    std::size_t parameter_count = 0;
    std::uint32_t parameters[kParameters] = {};  // the first of each; absent ones are 0
};

ControlSequence parse_control_sequence(std::span<const std::uint8_t> bytes, bool final);

}  // namespace quadratic::platform::posix
