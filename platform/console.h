// The operating-system seam for console input: the key wait's own handle on the keyboard.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace quadratic::platform {

// One console input event, with the fields that the key wait looks at.
struct InputEvent {
    std::uint16_t kind = 0;  // kKeyEvent for a key; other kinds are passed over
    bool key_down = false;
    std::uint16_t virtual_key = 0;    // a vk:: code
    std::uint32_t control_state = 0;  // the k...Pressed and k...On bits below (others may be set)
    std::uint8_t character = 0;       // in the console's input code page
};
inline constexpr std::uint16_t kKeyEvent = 1;  // KEY_EVENT

// The control-key state bits of a key event, as the Windows console sets them.
inline constexpr std::uint32_t kRightAltPressed = 0x01;
inline constexpr std::uint32_t kLeftAltPressed = 0x02;
inline constexpr std::uint32_t kRightCtrlPressed = 0x04;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x08;
inline constexpr std::uint32_t kShiftPressed = 0x10;
inline constexpr std::uint32_t kNumLockOn = 0x20;
inline constexpr std::uint32_t kScrollLockOn = 0x40;
inline constexpr std::uint32_t kCapsLockOn = 0x80;
inline constexpr std::uint32_t kEnhancedKey = 0x100;
inline constexpr std::uint32_t kAltPressed = kRightAltPressed | kLeftAltPressed;
inline constexpr std::uint32_t kCtrlPressed = kRightCtrlPressed | kLeftCtrlPressed;

// The Windows virtual-key codes of a key event (VK_BACK is vk::kBack, and so on; the punctuation
// keys are named by what they type on the US layout: VK_OEM_1 is kOemSemicolon).
namespace vk {
inline constexpr std::uint16_t kCancel = 0x03;
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kClear = 0x0C;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kShift = 0x10;
inline constexpr std::uint16_t kControl = 0x11;
inline constexpr std::uint16_t kMenu = 0x12;  // Alt
inline constexpr std::uint16_t kPause = 0x13;
inline constexpr std::uint16_t kCapital = 0x14;  // Caps Lock
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kSpace = 0x20;
inline constexpr std::uint16_t kPrior = 0x21;  // Page Up
inline constexpr std::uint16_t kNext = 0x22;   // Page Down
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kSnapshot = 0x2C;  // Print Screen
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kDigit0 = 0x30;   // '0'..'9' follow in order
inline constexpr std::uint16_t kLetterA = 0x41;  // 'A'..'Z' follow in order
inline constexpr std::uint16_t kLetterZ = 0x5A;
inline constexpr std::uint16_t kLeftWin = 0x5B;
inline constexpr std::uint16_t kRightWin = 0x5C;
inline constexpr std::uint16_t kApps = 0x5D;
inline constexpr std::uint16_t kNumpad0 = 0x60;  // keypad '0'..'9' follow in order
inline constexpr std::uint16_t kMultiply = 0x6A;
inline constexpr std::uint16_t kAdd = 0x6B;
inline constexpr std::uint16_t kSeparator = 0x6C;
inline constexpr std::uint16_t kSubtract = 0x6D;
inline constexpr std::uint16_t kDecimal = 0x6E;
inline constexpr std::uint16_t kDivide = 0x6F;
inline constexpr std::uint16_t kF1 = 0x70;  // F1..F24 follow in order
inline constexpr std::uint16_t kNumLock = 0x90;
inline constexpr std::uint16_t kScroll = 0x91;
inline constexpr std::uint16_t kOemSemicolon = 0xBA;
inline constexpr std::uint16_t kOemPlus = 0xBB;
inline constexpr std::uint16_t kOemComma = 0xBC;
inline constexpr std::uint16_t kOemMinus = 0xBD;
inline constexpr std::uint16_t kOemPeriod = 0xBE;
inline constexpr std::uint16_t kOemSlash = 0xBF;
inline constexpr std::uint16_t kOemGrave = 0xC0;
inline constexpr std::uint16_t kOemOpen = 0xDB;  // [
inline constexpr std::uint16_t kOemBackslash = 0xDC;
inline constexpr std::uint16_t kOemClose = 0xDD;  // ]
inline constexpr std::uint16_t kOemQuote = 0xDE;
inline constexpr std::uint16_t kOem102 = 0xE2;  // the extra key beside left Shift on ISO keyboards

constexpr std::uint16_t digit(int n) { return static_cast<std::uint16_t>(kDigit0 + n); }
constexpr std::uint16_t letter(char upper) {
    return static_cast<std::uint16_t>(kLetterA + (upper - 'A'));
}
constexpr std::uint16_t numpad(int n) { return static_cast<std::uint16_t>(kNumpad0 + n); }
constexpr std::uint16_t function_key(int n) { return static_cast<std::uint16_t>(kF1 + n - 1); }
}  // namespace vk

// A saved console input mode, opaque to the caller: a console mode word on Win32, the terminal's
// whole termios on POSIX.
struct ConsoleMode {
    alignas(8) std::uint8_t bytes[128] = {};
};

// Opens the interactive input device apart from standard input ("CONIN$"; /dev/tty); the invalid
// handle when the process has none.
Handle console_open();
void console_close(Handle console);

bool console_get_mode(Handle console, ConsoleMode& mode);
// Mode 0: no line input, no echo, the interrupt key delivered as a key.
bool console_set_raw_mode(Handle console, const ConsoleMode& saved);
bool console_set_mode(Handle console, const ConsoleMode& mode);

// Takes the next input event, waiting while there is none.  False when the read fails.
bool console_read_event(Handle console, InputEvent& event);

}  // namespace quadratic::platform
