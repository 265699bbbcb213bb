#include "platform/console.h"

#include <cstring>

#include "platform/web/browser_key.h"

// The console is the page: its script keeps the input mode and the queue of keyboard events, and
// these imports reach it.  read_key waits for a key; the build makes it able to suspend.
#define QUADRATIC_CONSOLE_IMPORT(name) \
    __attribute__((import_module("quadratic_console"), import_name(name)))

extern "C" {
// A handle on the page's console, or -1 when the run has none (input given as a file).
QUADRATIC_CONSOLE_IMPORT("open") std::int32_t quadratic_console_open();
QUADRATIC_CONSOLE_IMPORT("close") void quadratic_console_close(std::int32_t console);
// The console's input mode word (processed input 1, line input 2, echo 4), or -1 on failure.
QUADRATIC_CONSOLE_IMPORT("get_mode") std::int32_t quadratic_console_get_mode(std::int32_t console);
// 1 when the mode is set, 0 on failure.
QUADRATIC_CONSOLE_IMPORT("set_mode")
std::int32_t quadratic_console_set_mode(std::int32_t console, std::uint32_t mode);
// Takes the next keyboard event from the console's queue into *key, waiting while there is none;
// 1 on success, 0 on failure.
QUADRATIC_CONSOLE_IMPORT("read_key")
std::int32_t quadratic_console_read_key(std::int32_t console,
                                        quadratic::platform::web::BrowserKey* key);
}

namespace quadratic::platform {

namespace {

std::int32_t native(Handle console) { return static_cast<std::int32_t>(console); }

std::uint32_t mode_word(const ConsoleMode& mode) {
    std::uint32_t word = 0;
    std::memcpy(&word, mode.bytes, sizeof word);
    return word;
}

}  // namespace

Handle console_open() {
    const std::int32_t console = quadratic_console_open();
    return console < 0 ? kInvalidHandle : console;
}

void console_close(Handle console) {
    if (console != kInvalidHandle) quadratic_console_close(native(console));
}

bool console_get_mode(Handle console, ConsoleMode& mode) {
    if (console == kInvalidHandle) return false;
    const std::int32_t word = quadratic_console_get_mode(native(console));
    if (word < 0) return false;
    mode = ConsoleMode{};
    std::memcpy(mode.bytes, &word, sizeof word);
    return true;
}

// Mode 0 on the page as on the Windows console: no line input, no echo, Ctrl+C a key.
bool console_set_raw_mode(Handle console, const ConsoleMode&) {
    if (console == kInvalidHandle) return false;
    return quadratic_console_set_mode(native(console), 0) == 1;
}

bool console_set_mode(Handle console, const ConsoleMode& mode) {
    if (console == kInvalidHandle) return false;
    return quadratic_console_set_mode(native(console), mode_word(mode)) == 1;
}

bool console_read_event(Handle console, InputEvent& event) {
    if (console == kInvalidHandle) return false;
    web::BrowserKey key{};
    if (quadratic_console_read_key(native(console), &key) != 1) return false;
    // The page writes whole fields; the terminating NULs are ours whatever it wrote.
    key.code[sizeof key.code - 1] = '\0';
    key.key[sizeof key.key - 1] = '\0';
    event = web::console_event(key);
    return true;
}

}  // namespace quadratic::platform
