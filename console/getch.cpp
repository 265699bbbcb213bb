/*
 * Turns console key events into codes through kbdtab, switching the console to raw mode for one
 * call at a time and setting the saved mode back before returning. An extended code spans two
 * calls, its second half held in the KeyWait between them. The getch without arguments uses the
 * handle that open_console_input stores, so that call comes first.
 */
#include "console/getch.h"

#include "console/kbdtab.h"

namespace quadratic::console {

namespace {

constexpr int kExtendedFirst = 0x100;
constexpr int kExtendedLast = 0x1FF;

KeyWait process_key_wait;

const KeyRow* find_row(std::uint16_t virtual_key) {
    for (const KeyRow& row : kbdtab) {
        // Tested before the cast below, which would turn the end row's -1 into 0xFFFF, a value a
        // 16-bit key code can hold.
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
    // The first modifier found decides, even when its code is -1: Ctrl+1 is passed over, not read
    // as a plain 1.
    if (event.control_state & platform::kAltPressed) return row->alt;
    if (event.control_state & platform::kCtrlPressed) return row->ctrl;
    if (event.control_state & platform::kShiftPressed) return row->shift;
    if (event.virtual_key >= platform::vk::kLetterA && event.virtual_key <= platform::vk::kLetterZ)
        return event.character;
    return row->normal;
}

int getch(KeyWait& wait) {
    if (wait.pending != -1) {
        const int code = wait.pending;
        wait.pending = -1;
        return code;
    }

    platform::ConsoleMode saved;
    if (!platform::console_get_mode(wait.console, saved)) return -1;
    if (!platform::console_set_raw_mode(wait.console, saved)) return -1;

    int result = -1;
    platform::InputEvent event;
    while (platform::console_read_event(wait.console, event)) {
        const int value = key_value(event);
        if (value == -1) continue;
        if (value >= kExtendedFirst && value <= kExtendedLast) {
            // F1 has 0x13B: this call returns 0 and holds 0x3B for the next.
            wait.pending = value - kExtendedFirst;
            result = 0;
        } else {
            result = value;
        }
        break;
    }

    // A pending code stays held even when the mode cannot be set back.
    if (!platform::console_set_mode(wait.console, saved)) return -1;
    return result;
}

int getch() { return getch(process_key_wait); }

void open_console_input() { process_key_wait.console = platform::console_open(); }

void close_console_input() {
    if (process_key_wait.console != platform::kInvalidHandle)
        platform::console_close(process_key_wait.console);
    // With the handle reset, a second close does nothing.
    process_key_wait.console = platform::kInvalidHandle;
}

}  // namespace quadratic::console
