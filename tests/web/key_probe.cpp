// The key probe of the browser test: the page's console with the key wait in a loop.  Each key
// with a code prints that code, an extended key its 0 and then its second code ("0 59" for F1),
// each followed by CR LF.  It ends when the key wait fails.
#include <cstdio>

#include "console/getch.h"
#include "console/kbdtab.h"
#include "platform/handles.h"

namespace {

void print(const char* text, int length) {
    const quadratic::platform::Handle out =
        quadratic::platform::standard_handle(quadratic::platform::StandardStream::output);
    quadratic::platform::write(out, text, static_cast<std::size_t>(length));
}

}  // namespace

// The key table's value for a virtual-key code in one state (0 Normal, 1 Shift, 2 Ctrl, 3 Alt),
// or -2 when no row serves the code: what the browser test expects a key press to give.
extern "C" __attribute__((export_name("kbdtab_value"))) int kbdtab_value(int virtual_key,
                                                                         int state) {
    for (const quadratic::console::KeyRow& row : quadratic::console::kbdtab) {
        if (row.key == -1) break;
        if (row.key != virtual_key) continue;
        const std::int16_t values[] = {row.normal, row.shift, row.ctrl, row.alt};
        return state >= 0 && state < 4 ? values[state] : -2;
    }
    return -2;
}

int main() {
    quadratic::console::open_console_input();
    for (;;) {
        const int code = quadratic::console::getch();
        if (code == -1) return -1;
        char text[32];
        const int length =
            code == 0 ? std::snprintf(text, sizeof text, "0 %d\r\n", quadratic::console::getch())
                      : std::snprintf(text, sizeof text, "%d\r\n", code);
        print(text, length);
    }
}
