#include "console/getch.h"

#include "console/kbdtab.h"

namespace quadratic::console {

namespace {

constexpr std::uint32_t kAltPressed = 0x01 | 0x02;   // RIGHT_ALT_PRESSED, LEFT_ALT_PRESSED
constexpr std::uint32_t kCtrlPressed = 0x04 | 0x08;  // RIGHT_CTRL_PRESSED, LEFT_CTRL_PRESSED
constexpr std::uint32_t kShiftPressed = 0x10;

constexpr int kExtendedFirst = 0x100;
constexpr int kExtendedLast = 0x1FF;

KeyWait process_key_wait;

const KeyRow* find_row(std::uint16_t virtual_key) {
    for (const KeyRow& row : kbdtab) {
        if (row.key == -1) return nullptr;
        if (static_cast<std::uint16_t>(row.key) == virtual_key) return &row;
    }
    return nullptr;
}

}  // namespace

int key_value(const platform::InputEvent& event) {
    if (event.kind != platform::kKeyEvent || !event.key_down) return -1;
    const KeyRow* row = find_row(event.virtual_key);
    if (row == nullptr) return -1;
    if (event.control_state & kAltPressed) return row->alt;
    if (event.control_state & kCtrlPressed) return row->ctrl;
    if (event.control_state & kShiftPressed) return row->shift;
    if (event.virtual_key >= 0x41 && event.virtual_key <= 0x5A) return event.character;
    return row->normal;
}

int getch(KeyWait& wait) {
    if (wait.pending != -1) {
        const int code = wait.pending;
        wait.pending = -1;
        return code;
    }

    platform::ConsoleMode saved;
    if (!wait.ops.get_mode(wait.console, saved)) return -1;
    if (!wait.ops.set_raw_mode(wait.console, saved)) return -1;

    int result = -1;
    platform::InputEvent event;
    while (wait.ops.read_event(wait.console, event)) {
        const int value = key_value(event);
        if (value == -1) continue;
        if (value >= kExtendedFirst && value <= kExtendedLast) {
            wait.pending = value - kExtendedFirst;
            result = 0;
        } else {
            result = value;
        }
        break;
    }

    // A pending code stays held even when the mode cannot be set back.
    if (!wait.ops.set_mode(wait.console, saved)) return -1;
    return result;
}

int getch() { return getch(process_key_wait); }

void open_console_input() { process_key_wait.console = platform::console_open(); }

void close_console_input() {
    if (process_key_wait.console != platform::kInvalidHandle)
        platform::console_close(process_key_wait.console);
    process_key_wait.console = platform::kInvalidHandle;
}

}  // namespace quadratic::console
