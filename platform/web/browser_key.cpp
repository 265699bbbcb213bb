#include "platform/web/browser_key.h"

#include <array>
#include <cstring>

namespace quadratic::platform::web {

namespace {

// Control-key state bits of the console key event.
constexpr std::uint32_t kRightAltPressed = 0x01;
constexpr std::uint32_t kLeftAltPressed = 0x02;
constexpr std::uint32_t kRightCtrlPressed = 0x04;
constexpr std::uint32_t kLeftCtrlPressed = 0x08;
constexpr std::uint32_t kShiftPressed = 0x10;
constexpr std::uint32_t kNumLockOn = 0x20;
constexpr std::uint32_t kScrollLockOn = 0x40;
constexpr std::uint32_t kCapsLockOn = 0x80;
constexpr std::uint32_t kEnhancedKey = 0x100;

struct CodeKey {
    std::string_view code;
    std::uint16_t virtual_key;
    bool enhanced = false;
};

// The keys whose virtual-key code follows from their position alone (US names, as `code` has
// them).  Letters, digits, function keys and the keypad are worked out in code_key below.
constexpr CodeKey kNamedKeys[] = {
    {"Backspace", 0x08},          {"Tab", 0x09},
    {"Enter", 0x0D},              {"NumpadEnter", 0x0D, true},
    {"ShiftLeft", 0x10},          {"ShiftRight", 0x10},
    {"ControlLeft", 0x11},        {"ControlRight", 0x11, true},
    {"AltLeft", 0x12},            {"AltRight", 0x12, true},
    {"Pause", 0x13},              {"CapsLock", 0x14},
    {"Escape", 0x1B},             {"Space", 0x20},
    {"PageUp", 0x21, true},       {"PageDown", 0x22, true},
    {"End", 0x23, true},          {"Home", 0x24, true},
    {"ArrowLeft", 0x25, true},    {"ArrowUp", 0x26, true},
    {"ArrowRight", 0x27, true},   {"ArrowDown", 0x28, true},
    {"PrintScreen", 0x2C, true},  {"Insert", 0x2D, true},
    {"Delete", 0x2E, true},       {"MetaLeft", 0x5B, true},
    {"MetaRight", 0x5C, true},    {"ContextMenu", 0x5D, true},
    {"NumpadMultiply", 0x6A},     {"NumpadAdd", 0x6B},
    {"NumpadComma", 0x6C},        {"NumpadSubtract", 0x6D},
    {"NumpadDivide", 0x6F, true}, {"NumLock", 0x90, true},
    {"ScrollLock", 0x91},         {"Semicolon", 0xBA},
    {"Equal", 0xBB},              {"Comma", 0xBC},
    {"Minus", 0xBD},              {"Period", 0xBE},
    {"Slash", 0xBF},              {"Backquote", 0xC0},
    {"BracketLeft", 0xDB},        {"Backslash", 0xDC},
    {"BracketRight", 0xDD},       {"Quote", 0xDE},
    {"IntlBackslash", 0xE2},
};

// The keypad's digit keys with Num Lock off: Insert, End, Down, Page Down, Left, Clear, Right,
// Home, Up, Page Up; not enhanced, unlike the keys of the cursor block.
constexpr std::array<std::uint16_t, 10> kKeypadEditing = {0x2D, 0x23, 0x28, 0x22, 0x25,
                                                          0x0C, 0x27, 0x24, 0x26, 0x21};
constexpr std::uint16_t kKeypadDigit0 = 0x60;
constexpr std::uint16_t kKeypadDecimal = 0x6E;
constexpr std::uint16_t kDelete = 0x2E;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number n of a code "<prefix>n", 1 to 99; 0 when the code has another form.
int numbered(std::string_view code, std::string_view prefix) {
    if (code.size() <= prefix.size() || code.size() > prefix.size() + 2) return 0;
    if (code.substr(0, prefix.size()) != prefix) return 0;
    int n = 0;
    for (char c : code.substr(prefix.size())) {
        if (!is_digit(c)) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

CodeKey code_key(std::string_view code, std::string_view key) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return {code, static_cast<std::uint16_t>(code[3])};
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && is_digit(code[5]))
        return {code, static_cast<std::uint16_t>(code[5])};
    if (const int f = numbered(code, "F"); f >= 1 && f <= 24)
        return {code, static_cast<std::uint16_t>(0x70 + f - 1)};
    // With Num Lock on the keypad types digits and the decimal separator; with it off (or Shift
    // held on some systems) it names editing keys.
    const bool types_character = key.size() == 1;
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && is_digit(code[6])) {
        const int digit = code[6] - '0';
        if (types_character && is_digit(key[0]))
            return {code, static_cast<std::uint16_t>(kKeypadDigit0 + digit)};
        return {code, kKeypadEditing[static_cast<std::size_t>(digit)]};
    }
    if (code == "NumpadDecimal") return {code, types_character ? kKeypadDecimal : kDelete};
    for (const CodeKey& named : kNamedKeys)
        if (named.code == code) return named;
    return {code, 0};
}

// The text of a fixed-size field, up to its NUL or its end.
std::string_view field(const char (&text)[32]) {
    const void* end = std::memchr(text, '\0', sizeof text);
    return {text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : sizeof text};
}

}  // namespace

InputEvent console_event(std::string_view code, std::string_view key, std::uint32_t flags,
                         std::uint8_t character) {
    const CodeKey found = code_key(code, key);
    std::uint32_t state = 0;
    // AltGr, which browsers on some systems report as Ctrl and Alt together, is right Alt with
    // left Ctrl on the console.
    if (flags & kBrowserAltGraph) state |= kRightAltPressed | kLeftCtrlPressed;
    if (flags & kBrowserAlt) state |= (flags & kBrowserRightAlt) ? kRightAltPressed : kLeftAltPressed;
    if (flags & kBrowserCtrl) state |= (flags & kBrowserRightCtrl) ? kRightCtrlPressed : kLeftCtrlPressed;
    if (flags & kBrowserShift) state |= kShiftPressed;
    if (flags & kBrowserNumLock) state |= kNumLockOn;
    if (flags & kBrowserScrollLock) state |= kScrollLockOn;
    if (flags & kBrowserCapsLock) state |= kCapsLockOn;
    if (found.enhanced) state |= kEnhancedKey;

    InputEvent event;
    event.kind = kKeyEvent;
    event.key_down = (flags & kBrowserKeyUp) == 0;
    event.virtual_key = found.virtual_key;
    event.control_state = state;
    event.character = character;
    return event;
}

InputEvent console_event(const BrowserKey& key) {
    return console_event(field(key.code), field(key.key), key.flags,
                         static_cast<std::uint8_t>(key.character));
}

}  // namespace quadratic::platform::web
