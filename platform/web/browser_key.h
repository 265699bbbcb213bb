// A key press as the page's console hands it over, and the console key event made of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace quadratic::platform::web {

// What the page writes into the program's memory for one keyboard event.  The layout is shared
// with the page's script: code at 0, key at 32, flags at 64, character at 68.
struct BrowserKey {
    char code[32];            // KeyboardEvent.code, NUL-terminated ("KeyQ", "Numpad7", "F1")
    char key[32];             // KeyboardEvent.key in UTF-8, NUL-terminated, cut short if longer
    std::uint32_t flags;      // the kBrowser* bits below
    std::uint32_t character;  // the key's character in the console's code page, 0 for none
};
static_assert(offsetof(BrowserKey, key) == 32 && offsetof(BrowserKey, flags) == 64 &&
              offsetof(BrowserKey, character) == 68 && sizeof(BrowserKey) == 72);

// Flag bits: the event's modifier flags, which side the page saw a Ctrl or Alt key go down on,
// the lock states, and whether the key went up.
enum BrowserFlag : std::uint32_t {
    kBrowserShift = 1u << 0,
    kBrowserCtrl = 1u << 1,
    kBrowserAlt = 1u << 2,
    kBrowserAltGraph = 1u << 3,
    kBrowserRightCtrl = 1u << 4,
    kBrowserRightAlt = 1u << 5,
    kBrowserCapsLock = 1u << 6,
    kBrowserNumLock = 1u << 7,
    kBrowserScrollLock = 1u << 8,
    kBrowserKeyUp = 1u << 9,
};

// The console key event of a browser keyboard event: the virtual-key code of the physical key
// (`code`, named after the US layout; the keypad by `key`, which tells Num Lock's state), the
// control-key state of the flags, and the character as given.  A key without a virtual-key code
// gets 0, which no row of the key table serves.
InputEvent console_event(std::string_view code, std::string_view key, std::uint32_t flags,
                         std::uint8_t character);
InputEvent console_event(const BrowserKey& key);

}  // namespace quadratic::platform::web
