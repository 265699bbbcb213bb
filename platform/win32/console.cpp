#include "platform/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace quadratic::platform {

namespace {

HANDLE to_native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

static_assert(sizeof(DWORD) <= sizeof(ConsoleMode::bytes));

}  // namespace

Handle console_open() {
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
    mode = ConsoleMode{};
    std::memcpy(mode.bytes, &word, sizeof word);
    return true;
}

// The saved mode is not needed here: mode 0 is one fixed word on this console.
bool console_set_raw_mode(Handle console, const ConsoleMode&) {
    if (console == kInvalidHandle) return false;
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
    event.kind = record.EventType;
    if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        event.key_down = key.bKeyDown != 0;
        event.virtual_key = key.wVirtualKeyCode;
        event.control_state = key.dwControlKeyState;
        event.character = static_cast<std::uint8_t>(key.uChar.AsciiChar);
    }
    return true;
}

}  // namespace quadratic::platform
