// Turns the bytes that a terminal sends into what they are: the console key event of a key (the
// Windows virtual-key code, the control-key state and the character of the US keyboard layout), or
// a reply to one of the console's queries, with what it answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console.h"
#include "platform/posix/control_sequence.h"

namespace quadratic::platform::posix {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.  Terminals
// send a sequence in one write, so its bytes arrive well within this; a person does not type a
// second key that fast.
inline constexpr int kEscapeDelayMs = 50;

// What the key bytes mean: the terminal's default modes, xterm's modifyOtherKeys 2 (every
// modified key as CSI 27 ; modifiers ; code ~), or the kitty keyboard protocol with flags 1+8
// (every key as an escape code, modifier keys too, no lone ESC).
enum class KeyboardMode : std::uint8_t { standard, modify_other_keys, keyboard_protocol };

// How the bytes are read: in the keyboard mode that the terminal confirmed, as the terminal that
// sends them means them.
struct Reading {
    KeyboardMode mode = KeyboardMode::standard;
    Terminal terminal = Terminal::unknown;
};

// What a reply answers.
enum class Answer : std::uint8_t {
    other,                 // no query of the console's (a reply all the same: no key sends it)
    primary_attributes,    // CSI ? ... c
    secondary_attributes,  // CSI > type ; version ; ... c
    keyboard_flags,        // CSI ? flags u: the keyboard protocol's flags
    modify_other_keys,     // CSI > 4 ; value m
    mode_report,           // CSI ? mode ; state $ y: a DECRQM answer
    cut_short,             // begun and not ended (too long, cut short, broken by a byte that is
                           // no part of it): the rest, up to its final byte, is to be dropped as
                           // it comes
};

struct Reply {
    Answer answer = Answer::other;
    std::size_t parameter_count = 0;
    std::array<std::uint32_t, Parameters::kCount> parameters{};  // the first of each; absent 0
};

enum class DecodeStatus : std::uint8_t {
    key,        // a key event, made of the first `length` bytes
    reply,      // a terminal's reply, the first `length` bytes
    need_more,  // the bytes so far begin a sequence; read more, or decode again with final set
    skip,       // the first `length` bytes are no key (unknown, broken or not wanted): drop them
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::need_more;
    std::size_t length = 0;
    InputEvent event{};  // of a key
    Reply reply{};       // of a reply
};

// Decodes the front of `bytes`: the first key, or a reply.  `final` says that no more bytes follow
// in time (the delay has passed, or the buffer is full): then the result is never need_more.  The
// result depends only on the bytes that it consumes, so bytes split across reads decode as they do
// in one piece.
//
// A reply is a control sequence with '?' or '>' first, which no key sends; an ESC before one is
// the Esc key, since no key sends Alt with a reply.
//
// Characters beyond ASCII come as UTF-8 and arrive as a press of a letter key (the A key stands in,
// since only letter keys pass their character through) whose character is the code point itself
// for U+0080..U+00FF and '?' for every other one; with the Alt prefix, Ctrl or Alt they are passed
// over, since no key of the table types them.
//
// Under modifyOtherKeys 2 every key with Ctrl arrives as a sequence except Ctrl+Backspace, so a
// lone 08 is that key.  The other bytes mean the same in every mode: the keyboard protocol sends
// only sequences that the default modes read.  The terminal decides the forms that terminals do
// not agree on (families_of).
DecodeResult decode(std::span<const std::uint8_t> bytes, bool final, Reading reading = {});

}  // namespace quadratic::platform::posix
