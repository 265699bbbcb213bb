/*
 * Opens the Windows console's input, reads and changes its mode, and turns its input records into
 * InputEvents. A Handle is the system's HANDLE value as an integer, and a mode travels as raw
 * bytes, so what console_get_mode saved can be given back to console_set_mode after a spell in raw
 * mode. Records are copied without translation, which the compile-time checks make possible by
 * tying the platform's constants to the Windows ones.
 */
#include "platform/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace quadratic::platform {

namespace {

HANDLE to_native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The mode word is copied with memcpy into and out of these bytes, so they must have room for a
// whole DWORD.
static_assert(sizeof(DWORD) <= sizeof(ConsoleMode::bytes));

// The key event speaks the console's own vocabulary, so a record's fields are copied unchanged.
static_assert(kKeyEvent == KEY_EVENT);
// control_state is taken over as one mask, so each bit has to mean the same on both sides.
static_assert(kRightAltPressed == RIGHT_ALT_PRESSED && kLeftAltPressed == LEFT_ALT_PRESSED &&
              kRightCtrlPressed == RIGHT_CTRL_PRESSED && kLeftCtrlPressed == LEFT_CTRL_PRESSED &&
              kShiftPressed == SHIFT_PRESSED && kNumLockOn == NUMLOCK_ON &&
              kScrollLockOn == SCROLLLOCK_ON && kCapsLockOn == CAPSLOCK_ON &&
              kEnhancedKey == ENHANCED_KEY);
// virtual_key is copied as it comes. Checking F1 and F24 pins both ends of what function_key
// computes.
static_assert(vk::kCancel == VK_CANCEL && vk::kBack == VK_BACK && vk::kTab == VK_TAB &&
              vk::kClear == VK_CLEAR && vk::kReturn == VK_RETURN && vk::kShift == VK_SHIFT &&
              vk::kControl == VK_CONTROL && vk::kMenu == VK_MENU && vk::kPause == VK_PAUSE &&
              vk::kCapital == VK_CAPITAL && vk::kEscape == VK_ESCAPE && vk::kSpace == VK_SPACE &&
              vk::kPrior == VK_PRIOR && vk::kNext == VK_NEXT && vk::kEnd == VK_END &&
              vk::kHome == VK_HOME && vk::kLeft == VK_LEFT && vk::kUp == VK_UP &&
              vk::kRight == VK_RIGHT && vk::kDown == VK_DOWN && vk::kSnapshot == VK_SNAPSHOT &&
              vk::kInsert == VK_INSERT && vk::kDelete == VK_DELETE && vk::kLeftWin == VK_LWIN &&
              vk::kRightWin == VK_RWIN && vk::kApps == VK_APPS && vk::kNumpad0 == VK_NUMPAD0 &&
              vk::kMultiply == VK_MULTIPLY && vk::kAdd == VK_ADD &&
              vk::kSeparator == VK_SEPARATOR && vk::kSubtract == VK_SUBTRACT &&
              vk::kDecimal == VK_DECIMAL && vk::kDivide == VK_DIVIDE && vk::kF1 == VK_F1 &&
              vk::function_key(24) == VK_F24 && vk::kNumLock == VK_NUMLOCK &&
              vk::kScroll == VK_SCROLL);
// Windows numbers these keys, while the platform names them after their US layout characters:
// VK_OEM_1 is the semicolon key.
static_assert(vk::kOemSemicolon == VK_OEM_1 && vk::kOemPlus == VK_OEM_PLUS &&
              vk::kOemComma == VK_OEM_COMMA && vk::kOemMinus == VK_OEM_MINUS &&
              vk::kOemPeriod == VK_OEM_PERIOD && vk::kOemSlash == VK_OEM_2 &&
              vk::kOemGrave == VK_OEM_3 && vk::kOemOpen == VK_OEM_4 &&
              vk::kOemBackslash == VK_OEM_5 && vk::kOemClose == VK_OEM_6 &&
              vk::kOemQuote == VK_OEM_7 && vk::kOem102 == VK_OEM_102);

}  // namespace

Handle console_open() {
    // CONIN$ names the console's input buffer even when standard input is redirected to a file or
    // pipe.
    const HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return kInvalidHandle;
    return reinterpret_cast<Handle>(console);
}

void console_close(Handle console) {
    if (console != kInvalidHandle) CloseHandle(to_native(console));
}

bool console_get_mode(Handle console, ConsoleMode& mode) {
    if (console == kInvalidHandle) return false;
    DWORD word = 0;
    if (!GetConsoleMode(to_native(console), &word)) return false;
    // Cleared first, so that bytes beyond the DWORD are zero and not left from an earlier mode. A
    // failed query leaves mode as it was.
    mode = ConsoleMode{};
    std::memcpy(mode.bytes, &word, sizeof word);
    return true;
}

// The saved mode is not needed here: mode 0 is one fixed word on this console.
bool console_set_raw_mode(Handle console, const ConsoleMode&) {
    if (console == kInvalidHandle) return false;
    // With processed input off as well, Ctrl+C arrives as a key and does not raise a signal.
    return SetConsoleMode(to_native(console), 0) != 0;
}

bool console_set_mode(Handle console, const ConsoleMode& mode) {
    if (console == kInvalidHandle) return false;
    DWORD word = 0;
    std::memcpy(&word, mode.bytes, sizeof word);
    return SetConsoleMode(to_native(console), word) != 0;
}

bool console_read_event(Handle console, InputEvent& event) {
    if (console == kInvalidHandle) return false;
    INPUT_RECORD record{};
    DWORD count = 0;
    // The call waits while the buffer is empty; a success that brings no event is a failure too,
    // so that the key wait cannot spin on it.
    if (!ReadConsoleInputA(to_native(console), &record, 1, &count) || count != 1) return false;
    event = InputEvent{};
    // Mouse, focus and resize records also count as success but fill in nothing except kind, so
    // the caller must look at kind before using the key fields.
    event.kind = record.EventType;
    if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        // Releases are delivered too, with key_down false.
        event.key_down = key.bKeyDown != 0;
        event.virtual_key = key.wVirtualKeyCode;
        event.control_state = key.dwControlKeyState;
        // AsciiChar is a signed char here; the cast keeps a code such as 0xE0 at 224 instead of
        // -32.
        event.character = static_cast<std::uint8_t>(key.uChar.AsciiChar);
    }
    return true;
}

}  // namespace quadratic::platform
