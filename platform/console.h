// The operating-system seam for console input: the key wait's own handle on the keyboard.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace quadratic::platform {

// One console input event, with the fields that the key wait looks at.
struct InputEvent {
    std::uint16_t kind = 0;          // 1 = KEY_EVENT
    bool key_down = false;
    std::uint16_t virtual_key = 0;
    std::uint32_t control_state = 0; // RIGHT_ALT 0x01, LEFT_ALT 0x02, RIGHT_CTRL 0x04,
                                     // LEFT_CTRL 0x08, SHIFT 0x10 (other bits may be set too)
    std::uint8_t character = 0;      // in the console's input code page
};
inline constexpr std::uint16_t kKeyEvent = 1;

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
