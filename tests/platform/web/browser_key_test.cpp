// Browser keyboard events (code, key, modifier flags) made console key events, and the codes
// that the key wait then gives, including keys that a terminal cannot tell apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "console/getch.h"
#include "platform/web/browser_key.h"

namespace quadratic::platform::web {
namespace {

// These are bits of the expected control_state, apart from the kBrowser flags that go in. A row
// may need both kinds: Numpad9 takes kBrowserScrollLock and must give kScrollLock.
constexpr std::uint32_t kNumLock = 0x20;
constexpr std::uint32_t kScrollLock = 0x40;
constexpr std::uint32_t kCapsLock = 0x80;
constexpr std::uint32_t kEnhanced = 0x100;

// The first four fields are the arguments of console_event and the last two the expected results.
// The character is both: it goes in and must come out unchanged.
struct Case {
    const char* code;
    const char* key;
    std::uint32_t flags;
    std::uint8_t character;
    std::uint16_t virtual_key;
    std::uint32_t control_state;
};

// Names the failing row by its inputs, since a loop over a table would otherwise not show which
// row failed.
std::string describe(const Case& c) {
    return std::string(c.code) + " / " + c.key + " flags " + std::to_string(c.flags);
}

TEST(BrowserKey, VirtualKeyAndControlStateOfEachKind) {
    // The virtual key follows the code and not the typed text: Digit9 with "(" is still 0x39.
    // Function keys count up from 0x70, so F24 is 0x70 + 23 = 0x87, while F0 and F25 give 0. On
    // the keypad the key text decides as well: Numpad7 is 0x67 for "7" but 0x24 for "Home", and
    // Numpad3 with an empty text counts as Page Down, 0x22.
    const Case cases[] = {
        {"KeyA", "a", 0, 'a', 0x41, 0},
        {"KeyZ", "Z", kBrowserShift, 'Z', 0x5A, kShiftPressed},
        {"KeyQ", "Q", kBrowserCapsLock, 'Q', 0x51, kCapsLock},
        {"Digit0", "0", 0, '0', 0x30, 0},
        {"Digit9", "(", kBrowserShift, '(', 0x39, kShiftPressed},
        {"F1", "F1", 0, 0, 0x70, 0},
        {"F12", "F12", kBrowserAlt, 0, 0x7B, kLeftAltPressed},
        {"F24", "F24", 0, 0, 0x87, 0},
        {"ArrowUp", "ArrowUp", 0, 0, 0x26, kEnhanced},
        {"Delete", "Delete", kBrowserCtrl | kBrowserRightCtrl, 0, 0x2E,
         kRightCtrlPressed | kEnhanced},
        {"PageDown", "PageDown", 0, 0, 0x22, kEnhanced},
        {"Enter", "Enter", kBrowserCtrl, 0x0D, 0x0D, kLeftCtrlPressed},
        {"NumpadEnter", "Enter", 0, 0x0D, 0x0D, kEnhanced},
        {"Tab", "Tab", kBrowserCtrl, 0x09, 0x09, kLeftCtrlPressed},
        {"Backspace", "Backspace", kBrowserCtrl, 0x7F, 0x08, kLeftCtrlPressed},
        {"Escape", "Escape", 0, 0x1B, 0x1B, 0},
        {"Space", " ", kBrowserAlt | kBrowserRightAlt, ' ', 0x20, kRightAltPressed},
        // The keypad by what it types: digits with Num Lock on, editing keys with it off.
        {"Numpad7", "7", kBrowserNumLock, '7', 0x67, kNumLock},
        {"Numpad7", "Home", 0, 0, 0x24, 0},
        {"Numpad0", "Insert", 0, 0, 0x2D, 0},
        {"Numpad5", "Clear", 0, 0, 0x0C, 0},
        {"Numpad9", "PageUp", kBrowserScrollLock, 0, 0x21, kScrollLock},
        {"Numpad3", "", 0, 0, 0x22, 0},
        {"NumpadDecimal", ".", 0, '.', 0x6E, 0},
        {"NumpadDecimal", ",", 0, ',', 0x6E, 0},
        {"NumpadDecimal", "Delete", 0, 0, 0x2E, 0},
        {"NumpadMultiply", "*", 0, '*', 0x6A, 0},
        {"NumpadAdd", "+", 0, '+', 0x6B, 0},
        {"NumpadSubtract", "-", 0, '-', 0x6D, 0},
        {"NumpadDivide", "/", 0, '/', 0x6F, kEnhanced},
        {"NumpadComma", ",", 0, ',', 0x6C, 0},
        {"Semicolon", ";", 0, ';', 0xBA, 0},
        {"Quote", "\"", kBrowserShift, '"', 0xDE, kShiftPressed},
        {"Backquote", "`", 0, '`', 0xC0, 0},
        {"IntlBackslash", "\\", 0, '\\', 0xE2, 0},
        {"ShiftLeft", "Shift", kBrowserShift, 0, 0x10, kShiftPressed},
        {"ControlRight", "Control", kBrowserCtrl | kBrowserRightCtrl, 0, 0x11,
         kRightCtrlPressed | kEnhanced},
        {"AltLeft", "Alt", kBrowserAlt, 0, 0x12, kLeftAltPressed},
        {"CapsLock", "CapsLock", kBrowserCapsLock, 0, 0x14, kCapsLock},
        {"NumLock", "NumLock", 0, 0, 0x90, kEnhanced},
        {"Pause", "Pause", 0, 0, 0x13, 0},
        {"MetaLeft", "Meta", 0, 0, 0x5B, kEnhanced},
        {"ContextMenu", "ContextMenu", 0, 0, 0x5D, kEnhanced},
        // AltGr is right Alt with left Ctrl, also where the browser names neither flag.
        {"KeyQ", "@", kBrowserAltGraph, '@', 0x51, kRightAltPressed | kLeftCtrlPressed},
        {"KeyE", "€", kBrowserAltGraph | kBrowserCtrl | kBrowserAlt | kBrowserRightAlt, 0x3F, 0x45,
         kRightAltPressed | kLeftCtrlPressed},
        // Codes that name no key of the table's keyboard.
        {"", "Unidentified", 0, 0, 0, 0},
        {"Key", "k", 0, 'k', 0, 0},
        {"KeyAA", "a", 0, 'a', 0, 0},
        {"Keya", "a", 0, 'a', 0, 0},
        {"Digit10", "1", 0, '1', 0, 0},
        {"F0", "F0", 0, 0, 0, 0},
        {"F25", "F25", 0, 0, 0, 0},
        {"F100", "F100", 0, 0, 0, 0},
        {"Numpad", "", 0, 0, 0, 0},
        {"Numpad10", "", 0, 0, 0, 0},
        {"Lang1", "HangulMode", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const InputEvent event = console_event(c.code, c.key, c.flags, c.character);
        EXPECT_EQ(event.kind, kKeyEvent) << describe(c);
        // No row sets kBrowserKeyUp, so each event must be a key going down.
        EXPECT_TRUE(event.key_down) << describe(c);
        EXPECT_EQ(event.virtual_key, c.virtual_key) << describe(c);
        EXPECT_EQ(event.control_state, c.control_state) << describe(c);
        EXPECT_EQ(event.character, c.character) << describe(c);
    }
}

// The release keeps its virtual key, so the -1 from key_value comes from the direction of the
// event: the same Enter going down gives 0x0D in the next test.
TEST(BrowserKey, AKeyGoingUpIsAReleaseThatTheKeyWaitPassesOver) {
    const InputEvent up = console_event("Enter", "Enter", kBrowserKeyUp, 0x0D);
    EXPECT_FALSE(up.key_down);
    EXPECT_EQ(up.virtual_key, 0x0D);
    EXPECT_EQ(console::key_value(up), -1);
}

// What a terminal sends the same bytes for, the page tells apart.
TEST(BrowserKey, KeysThatATerminalConfusesGiveTheirOwnCodes) {
    // The value is what key_value returns: below 0x100 a single code, from 0x100 up an extended
    // key, and -1 for a key that the wait passes over.
    struct Code {
        const char* code;
        const char* key;
        std::uint32_t flags;
        std::uint8_t character;
        int value;
    };
    // Pairs of rows differ in one respect and must give different values. Ctrl+H gives 0x08 and
    // Ctrl+Backspace 0x7F; Ctrl with the keypad's minus gives 0x18E and with the main one 0x1F;
    // Alt+7 gives 0x17E from the digit row but -1 from the keypad.
    const Code codes[] = {
        {"Tab", "Tab", 0, 0x09, 0x09},
        {"Tab", "Tab", kBrowserCtrl, 0x09, 0x194},
        {"Tab", "Tab", kBrowserShift, 0x09, 0x10F},
        {"Enter", "Enter", 0, 0x0D, 0x0D},
        {"Enter", "Enter", kBrowserCtrl, 0x0D, 0x0A},
        {"KeyH", "h", kBrowserCtrl, 0x08, 0x08},
        {"Backspace", "Backspace", kBrowserCtrl, 0x7F, 0x7F},
        {"Backspace", "Backspace", kBrowserAlt, 0x08, 0x10E},
        {"KeyE", "e", kBrowserAlt, 'e', 0x112},
        {"KeyE", "é", 0, 0x82, 0x82},
        {"Numpad7", "7", 0, '7', 0x37},
        {"Numpad7", "7", kBrowserAlt, '7', -1},
        {"Digit7", "7", kBrowserAlt, '7', 0x17E},
        {"Numpad7", "Home", 0, 0, 0x147},
        {"Home", "Home", kBrowserCtrl, 0, 0x177},
        {"NumpadSubtract", "-", kBrowserCtrl, '-', 0x18E},
        {"Minus", "-", kBrowserCtrl, '-', 0x1F},
        {"Digit1", "1", kBrowserCtrl, '1', -1},
        {"KeyC", "c", kBrowserCtrl, 0x03, 0x03},
        {"KeyA", "A", kBrowserCtrl | kBrowserShift, 0x01, 0x01},
        {"KeyQ", "@", kBrowserAltGraph, '@', 0x110},
        {"F13", "F13", 0, 0, -1},
        {"ShiftRight", "Shift", kBrowserShift, 0, -1},
    };
    for (const Code& c : codes) {
        EXPECT_EQ(console::key_value(console_event(c.code, c.key, c.flags, c.character)), c.value)
            << c.code << " / " << c.key << " flags " << c.flags;
    }
}

TEST(BrowserKey, TheFieldsAsThePageWritesThemEndAtTheirNulOrTheirEnd) {
    // Zeroing the whole struct first leaves NUL bytes after the short texts copied in below.
    BrowserKey key{};
    // Eight bytes are the seven characters and their NUL; the two bytes for the key text likewise
    // include its NUL.
    std::memcpy(key.code, "Numpad4", 8);
    std::memcpy(key.key, "4", 2);
    key.flags = kBrowserShift;
    key.character = '4';
    const InputEvent event = console_event(key);
    // The text "4" makes this the keypad digit, 0x64, in step with 0x67 for Numpad7 in the first
    // table, and not the arrow on the same key.
    EXPECT_EQ(event.virtual_key, 0x64);
    EXPECT_EQ(event.control_state, kShiftPressed);
    EXPECT_EQ(event.character, '4');

    // A field without a NUL is read to its end and names no key.
    std::memset(key.code, 'K', sizeof key.code);
    // The key text and flags are still those of Numpad4, so the 0 here is due to the code field
    // alone. The reader must stop at the size of the array, because no byte in it ends the text.
    EXPECT_EQ(console_event(key).virtual_key, 0);
}

}  // namespace
}  // namespace quadratic::platform::web
