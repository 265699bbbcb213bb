// The key wait: one key press at the console, without echo and without Enter.
#pragma once

#include "platform/console.h"

namespace quadratic::console {

// What the key wait keeps between calls.
struct KeyWait {
    platform::Handle console = platform::kInvalidHandle;
    int pending = -1;  // the second code of an extended key, -1 when none is held
};

// The `kbdtab` value for a key event (Alt, then Ctrl, then Shift, then a letter's character,
// then Normal), or -1 when the event has none and is passed over.
int key_value(const platform::InputEvent& event);

// Waits for a key with a code and returns that code, 0 for an extended key (whose second code is
// then held and returned by the next call at once), or -1 when the console cannot be used.
int getch(KeyWait& wait);

// The process-wide key wait on the console input handle.
int getch();

// Start-up and shut-down steps of the frame: the process-wide console input handle.
void open_console_input();
void close_console_input();

}  // namespace quadratic::console
