// The Linux virtual console: its default keymap sends the same bytes for many keys with and
// without a modifier (Left and Ctrl+Left are both ESC [ D, Tab and Shift+Tab both 09), but the
// console tells which modifier keys are down (its shift state).  The key wait reads that state
// right after the bytes of a key arrive, while the key is still held, and gives the key its
// modifiers.  Nothing of the console is changed: no keyboard mode, no keymap.
#pragma once

#include <cstdint>
#include <span>

#include "platform/console.h"

namespace quadratic::platform::posix {

// The console's shift state: one bit per modifier key that is down, as the kernel numbers them
// (KG_SHIFT, KG_ALTGR, KG_CTRL, KG_ALT, then left and right Shift and Ctrl).
inline constexpr unsigned kConsoleShift = 1u << 0;
inline constexpr unsigned kConsoleAltGr = 1u << 1;
inline constexpr unsigned kConsoleCtrl = 1u << 2;
inline constexpr unsigned kConsoleAlt = 1u << 3;
inline constexpr unsigned kConsoleShiftLeft = 1u << 4;
inline constexpr unsigned kConsoleShiftRight = 1u << 5;
inline constexpr unsigned kConsoleCtrlLeft = 1u << 6;
inline constexpr unsigned kConsoleCtrlRight = 1u << 7;

// What the console says when a key's bytes have come: the modifier keys down (its shift state) and
// the byte that its keymap gives Backspace alone (7F, or 08 where a user's keymap says so).
struct ConsoleKeyboard {
    unsigned shift_state = 0;
    std::uint8_t backspace = 0x7F;
};

// Gives `event`, the key that the decoder made of `bytes`, the modifiers that the shift state says
// were held when the bytes came, where the console's keymap sends the same bytes with and without
// them.  False when the bytes are no key of the keyboard but a character that the console composed
// (Alt with keypad digits sends its code when Alt goes up): the wait passes them over.
bool with_console_state(std::span<const std::uint8_t> bytes, const ConsoleKeyboard& console,
                        InputEvent& event);

// On a Linux virtual console, `with_console_state` with the console's shift state now; elsewhere
// (a terminal emulator, another system) the event stays as decoded and the result is true.  To be
// called right after `bytes`, one key's, were read while the wait was blocked: the modifiers are
// then still down.  Bytes typed ahead of the wait were typed under a state that is gone, so they
// are decoded as they came.
bool console_key_state(int fd, std::span<const std::uint8_t> bytes, InputEvent& event);

}  // namespace quadratic::platform::posix
