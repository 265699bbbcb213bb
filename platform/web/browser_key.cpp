#include "platform/web/browser_key.h"

#include <array>
#include <cstring>

namespace quadratic::platform::web {

namespace {

struct CodeKey {
    std::string_view code;
    std::uint16_t virtual_key;
    bool enhanced = false;
};

// The keys whose virtual-key code follows from their position alone (US names, as `code` has
// them).  Letters, digits, function keys and the keypad are worked out in code_key below.
constexpr CodeKey kNamedKeys[] = {
    {"Backspace", vk::kBack},
    {"Tab", vk::kTab},
    {"Enter", vk::kReturn},
    {"NumpadEnter", vk::kReturn, true},
    {"ShiftLeft", vk::kShift},
    {"ShiftRight", vk::kShift},
    {"ControlLeft", vk::kControl},
    {"ControlRight", vk::kControl, true},
    {"AltLeft", vk::kMenu},
    {"AltRight", vk::kMenu, true},
    {"Pause", vk::kPause},
    {"CapsLock", vk::kCapital},
    {"Escape", vk::kEscape},
    {"Space", vk::kSpace},
    {"PageUp", vk::kPrior, true},
    {"PageDown", vk::kNext, true},
    {"End", vk::kEnd, true},
    {"Home", vk::kHome, true},
    {"ArrowLeft", vk::kLeft, true},
    {"ArrowUp", vk::kUp, true},
    {"ArrowRight", vk::kRight, true},
    {"ArrowDown", vk::kDown, true},
    {"PrintScreen", vk::kSnapshot, true},
    {"Insert", vk::kInsert, true},
    {"Delete", vk::kDelete, true},
    {"MetaLeft", vk::kLeftWin, true},
    {"MetaRight", vk::kRightWin, true},
    {"ContextMenu", vk::kApps, true},
    {"NumpadMultiply", vk::kMultiply},
    {"NumpadAdd", vk::kAdd},
    {"NumpadComma", vk::kSeparator},
    {"NumpadSubtract", vk::kSubtract},
    {"NumpadDivide", vk::kDivide, true},
    {"NumLock", vk::kNumLock, true},
    {"ScrollLock", vk::kScroll},
    {"Semicolon", vk::kOemSemicolon},
    {"Equal", vk::kOemPlus},
    {"Comma", vk::kOemComma},
    {"Minus", vk::kOemMinus},
    {"Period", vk::kOemPeriod},
    {"Slash", vk::kOemSlash},
    {"Backquote", vk::kOemGrave},
    {"BracketLeft", vk::kOemOpen},
    {"Backslash", vk::kOemBackslash},
    {"BracketRight", vk::kOemClose},
    {"Quote", vk::kOemQuote},
    {"IntlBackslash", vk::kOem102},
};

// The keypad's digit keys with Num Lock off name editing keys; not enhanced, unlike the keys of
// the cursor block.
constexpr std::array<std::uint16_t, 10> kKeypadEditing = {
    vk::kInsert, vk::kEnd,   vk::kDown, vk::kNext, vk::kLeft,
    vk::kClear,  vk::kRight, vk::kHome, vk::kUp,   vk::kPrior,
};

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
        return {code, vk::letter(code[3])};
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && is_digit(code[5]))
        return {code, vk::digit(code[5] - '0')};
    if (const int f = numbered(code, "F"); f >= 1 && f <= 24) return {code, vk::function_key(f)};
    // With Num Lock on the keypad types digits and the decimal separator; with it off (or Shift
    // held on some systems) it names editing keys.
    const bool types_character = key.size() == 1;
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && is_digit(code[6])) {
        const int digit = code[6] - '0';
        if (types_character && is_digit(key[0])) return {code, vk::numpad(digit)};
        return {code, kKeypadEditing[static_cast<std::size_t>(digit)]};
    }
    if (code == "NumpadDecimal") return {code, types_character ? vk::kDecimal : vk::kDelete};
    for (const CodeKey& named : kNamedKeys)
        if (named.code == code) return named;
    return {code, 0};
}

// The text of a fixed-size field, up to its NUL or its end.
std::string_view field(const char (&text)[32]) {
    const void* end = std::memchr(text, '\0', sizeof text);
    return {text,
            end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : sizeof text};
}

}  // namespace

InputEvent console_event(std::string_view code, std::string_view key, std::uint32_t flags,
                         std::uint8_t character) {
    const CodeKey found = code_key(code, key);
    std::uint32_t state = 0;
    // AltGr, which browsers on some systems report as Ctrl and Alt together, is right Alt with
    // left Ctrl on the console.
    if (flags & kBrowserAltGraph) state |= kRightAltPressed | kLeftCtrlPressed;
    if (flags & kBrowserAlt)
        state |= (flags & kBrowserRightAlt) ? kRightAltPressed : kLeftAltPressed;
    if (flags & kBrowserCtrl)
        state |= (flags & kBrowserRightCtrl) ? kRightCtrlPressed : kLeftCtrlPressed;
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
