// Presses keys on the X display through the XTEST extension, as a person at the keyboard would:
//   press_keys [numlock=on|off] CHORD...
// A chord is key names joined by '+' (X keysym names of the keys' first level: Control_L+a,
// Shift_L+F1, KP_Home); its keys go down in order and come up in reverse, held for
// PRESS_KEYS_HOLD_MS milliseconds when that is set.  "numlock=" first sets the Num Lock state by
// pressing Num Lock when it differs.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool num_lock_on(Display* display) {
    const Atom name = XInternAtom(display, "Num Lock", False);
    Bool on = False;
    XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr);
    return on == True;
}

void tap(Display* display, const std::vector<KeyCode>& codes) {
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    if (const char* hold = std::getenv("PRESS_KEYS_HOLD_MS")) {
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "press_keys: no display\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("numlock=", 0) == 0) {
            const bool wanted = argument == "numlock=on";
            if (num_lock_on(display) != wanted)
                tap(display, {XKeysymToKeycode(display, XK_Num_Lock)});
            if (num_lock_on(display) != wanted) status = 1;
            continue;
        }
        std::vector<KeyCode> codes;
        std::size_t start = 0;
        for (;;) {
            // A lone "+" names the plus key itself, so a '+' right after a separator is a name.
            std::size_t end = argument.find('+', start + 1);
            if (end == std::string::npos) end = argument.size();
            const std::string name = argument.substr(start, end - start);
            const KeySym sym = XStringToKeysym(name.c_str());
            const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
            if (code == 0) {
                std::fprintf(stderr, "press_keys: no key \"%s\"\n", name.c_str());
                XCloseDisplay(display);
                return 2;
            }
            codes.push_back(code);
            if (end == argument.size()) break;
            start = end + 1;
        }
        tap(display, codes);
    }
    XCloseDisplay(display);
    return status;
}
