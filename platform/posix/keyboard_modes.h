// The keyboard modes that the key wait asks of the terminal: the terminal's answers to the query,
// and the request that they allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quadratic::platform::posix {

// What the key bytes mean: the terminal's default modes, xterm's modifyOtherKeys 2 (every
// modified key as CSI 27 ; modifiers ; code ~), or the kitty keyboard protocol with flags 1+8
// (every key as an escape code, modifier keys too, no lone ESC).
enum class KeyboardMode : std::uint8_t { standard, modify_other_keys, keyboard_protocol };

// Asks for the keyboard protocol's flags, then modifyOtherKeys' value, then the primary device
// attributes: every VT-style terminal answers the last, after the others, so its answer ends the
// wait for replies.
inline constexpr std::string_view kModeQuery = "\x1b[?u\x1b[?4m\x1b[c";

// How long the replies are waited for when the terminal does not answer (a pipe, a terminal that
// is no VT).  Replies that come later are sequences that the decoder passes over.
inline constexpr int kReplyWaitMs = 250;

struct TerminalAnswers {
    bool keyboard_protocol = false;   // ESC [ ? flags u
    bool modify_other_keys = false;   // ESC [ > 4 ; value m
    std::uint32_t modify_other_keys_value = 0;
    bool device_attributes = false;   // ESC [ ? ... c
};

enum class ReplyStatus {
    reply,      // the first `length` bytes are a reply (recorded in the answers when it is known)
    not_reply,  // the first byte belongs to a key
    need_more,  // the bytes so far could begin a reply
};

struct ReplyScan {
    ReplyStatus status = ReplyStatus::not_reply;
    std::size_t length = 0;
};

// Whether `bytes` begin with a terminal's reply: a CSI sequence with '?' or '>' first, which no
// key sends.  A reply that the query asked for is recorded in `answers`.
ReplyScan scan_reply(std::span<const std::uint8_t> bytes, TerminalAnswers& answers);

// The longest request or restoring sequence.
inline constexpr std::size_t kMaxModeSequence = 16;

struct ModeRequest {
    KeyboardMode decode_as = KeyboardMode::standard;
    char request[kMaxModeSequence] = {};
    std::size_t request_size = 0;
    char restore[kMaxModeSequence] = {};  // written before the wait returns, on every path
    std::size_t restore_size = 0;
};

// The best mode that the answers allow: the keyboard protocol with flags 1+8 where it answered;
// else, from a terminal that answered at all, modifyOtherKeys 2, decoded as such only where the
// terminal confirmed that it knows the mode (elsewhere a lone 08 may still be Ctrl+H); nothing
// from a terminal that said nothing.
ModeRequest choose_mode(const TerminalAnswers& answers);

}  // namespace quadratic::platform::posix
