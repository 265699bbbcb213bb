#include "platform/posix/key_decode.h"

#include <array>
#include <optional>

namespace quadratic::platform::posix {

namespace {

// Modifiers as the terminal's modifier parameter counts them (the parameter is 1 + this mask).
enum Modifier : std::uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };
constexpr unsigned kCapsLockBit = 64;

constexpr std::uint8_t kEsc = 0x1B;

struct Key {
    std::uint16_t virtual_key = 0;
    std::uint8_t modifiers = 0;
};

// The US layout: which key, with or without Shift, types each ASCII byte, and the control bytes
// as the Ctrl combinations (and the keys) that send them.
constexpr std::array<Key, 128> build_ascii_keys() {
    std::array<Key, 128> keys{};
    keys[0x00] = {vk::kSpace, kCtrl};
    for (int letter = 0; letter < 26; ++letter) {
        const std::uint16_t code = vk::letter(static_cast<char>('A' + letter));
        keys[static_cast<std::size_t>(0x01 + letter)] = {code, kCtrl};
        keys[static_cast<std::size_t>('a' + letter)] = {code, 0};
        keys[static_cast<std::size_t>('A' + letter)] = {code, kShift};
    }
    keys[0x08] = {vk::kBack, 0};
    keys[0x09] = {vk::kTab, 0};
    keys[0x0D] = {vk::kReturn, 0};
    keys[0x1B] = {vk::kEscape, 0};
    keys[0x1C] = {vk::kOemBackslash, kCtrl};
    keys[0x1D] = {vk::kOemClose, kCtrl};
    keys[0x1E] = {vk::digit(6), kCtrl};
    keys[0x1F] = {vk::kOemMinus, kCtrl};
    keys[' '] = {vk::kSpace, 0};
    keys[0x7F] = {vk::kBack, 0};

    constexpr char kDigitsShifted[] = ")!@#$%^&*(";
    for (int digit = 0; digit < 10; ++digit) {
        const std::uint16_t code = vk::digit(digit);
        keys[static_cast<std::size_t>('0' + digit)] = {code, 0};
        keys[static_cast<std::size_t>(kDigitsShifted[digit])] = {code, kShift};
    }
    struct Punctuation {
        char plain;
        char shifted;
        std::uint16_t virtual_key;
    };
    constexpr Punctuation kPunctuation[] = {
        {';', ':', vk::kOemSemicolon}, {'=', '+', vk::kOemPlus},   {',', '<', vk::kOemComma},
        {'-', '_', vk::kOemMinus},     {'.', '>', vk::kOemPeriod}, {'/', '?', vk::kOemSlash},
        {'`', '~', vk::kOemGrave},     {'[', '{', vk::kOemOpen},   {'\\', '|', vk::kOemBackslash},
        {']', '}', vk::kOemClose},     {'\'', '"', vk::kOemQuote},
    };
    for (const Punctuation& p : kPunctuation) {
        keys[static_cast<std::size_t>(p.plain)] = {p.virtual_key, 0};
        keys[static_cast<std::size_t>(p.shifted)] = {p.virtual_key, kShift};
    }
    return keys;
}
constexpr std::array<Key, 128> kAsciiKeys = build_ascii_keys();

// Keys named by a number: CSI n ~ (xterm, VT220, Linux console), CSI n ^ / $ / @ (rxvt).
struct NumberedKey {
    std::uint32_t number;
    std::uint16_t virtual_key;
};
constexpr NumberedKey kTildeKeys[] = {
    {1, vk::kHome},   {2, vk::kInsert}, {3, vk::kDelete}, {4, vk::kEnd},
    {5, vk::kPrior},  {6, vk::kNext},   {7, vk::kHome},   {8, vk::kEnd},
    {11, vk::function_key(1)},      {12, vk::function_key(2)},
    {13, vk::function_key(3)},      {14, vk::function_key(4)},      {15, vk::function_key(5)},
    {17, vk::function_key(6)},      {18, vk::function_key(7)},      {19, vk::function_key(8)},
    {20, vk::function_key(9)},      {21, vk::function_key(10)},     {23, vk::function_key(11)},
    {24, vk::function_key(12)},     {25, vk::function_key(13)},     {26, vk::function_key(14)},
    {28, vk::function_key(15)},     {29, vk::function_key(16)},     {31, vk::function_key(17)},
    {32, vk::function_key(18)},     {33, vk::function_key(19)},     {34, vk::function_key(20)},
};

// Keys named by their final byte after CSI or SS3, with the modifiers that the form implies.
struct FinalKey {
    std::uint8_t final;
    std::uint16_t virtual_key;
    std::uint8_t modifiers;
};
constexpr FinalKey kCsiKeys[] = {
    {'A', vk::kUp, 0},    {'B', vk::kDown, 0},  {'C', vk::kRight, 0}, {'D', vk::kLeft, 0},
    {'E', vk::kClear, 0}, {'F', vk::kEnd, 0},   {'G', vk::kClear, 0}, {'H', vk::kHome, 0},
    {'P', vk::function_key(1), 0},          {'Q', vk::function_key(2), 0},
    {'R', vk::function_key(3), 0},          {'S', vk::function_key(4), 0},
    {'Z', vk::kTab, kShift},
    {'a', vk::kUp, kShift},    {'b', vk::kDown, kShift},
    {'c', vk::kRight, kShift}, {'d', vk::kLeft, kShift},
};
constexpr FinalKey kSs3Keys[] = {
    {'A', vk::kUp, 0},    {'B', vk::kDown, 0},  {'C', vk::kRight, 0}, {'D', vk::kLeft, 0},
    {'E', vk::kClear, 0}, {'F', vk::kEnd, 0},   {'H', vk::kHome, 0},
    {'P', vk::function_key(1), 0},          {'Q', vk::function_key(2), 0},
    {'R', vk::function_key(3), 0},          {'S', vk::function_key(4), 0},
    {'M', vk::kReturn, 0},
    {'j', vk::kMultiply, 0}, {'k', vk::kAdd, 0}, {'l', vk::kSeparator, 0}, {'m', vk::kSubtract, 0},
    {'n', vk::kDecimal, 0},  {'o', vk::kDivide, 0},
    {'p', vk::numpad(0), 0}, {'q', vk::numpad(1), 0}, {'r', vk::numpad(2), 0},
    {'s', vk::numpad(3), 0}, {'t', vk::numpad(4), 0}, {'u', vk::numpad(5), 0},
    {'v', vk::numpad(6), 0}, {'w', vk::numpad(7), 0}, {'x', vk::numpad(8), 0},
    {'y', vk::numpad(9), 0},
    {'a', vk::kUp, kCtrl},    {'b', vk::kDown, kCtrl},
    {'c', vk::kRight, kCtrl}, {'d', vk::kLeft, kCtrl},
};

// The kitty keyboard protocol's code points for keys without a character.
constexpr NumberedKey kKittyKeys[] = {
    {57358, vk::kCapital},  {57359, vk::kScroll},   {57360, vk::kNumLock},  {57361, vk::kSnapshot},
    {57362, vk::kPause},    {57363, vk::kApps},
    {57376, vk::function_key(13)}, {57377, vk::function_key(14)}, {57378, vk::function_key(15)},
    {57379, vk::function_key(16)}, {57380, vk::function_key(17)}, {57381, vk::function_key(18)},
    {57382, vk::function_key(19)}, {57383, vk::function_key(20)}, {57384, vk::function_key(21)},
    {57385, vk::function_key(22)}, {57386, vk::function_key(23)}, {57387, vk::function_key(24)},
    {57399, vk::numpad(0)}, {57400, vk::numpad(1)}, {57401, vk::numpad(2)}, {57402, vk::numpad(3)},
    {57403, vk::numpad(4)}, {57404, vk::numpad(5)}, {57405, vk::numpad(6)}, {57406, vk::numpad(7)},
    {57407, vk::numpad(8)}, {57408, vk::numpad(9)},
    {57409, vk::kDecimal},  {57410, vk::kDivide},   {57411, vk::kMultiply}, {57412, vk::kSubtract},
    {57413, vk::kAdd},      {57414, vk::kReturn},   {57416, vk::kSeparator},
    {57417, vk::kLeft},     {57418, vk::kRight},    {57419, vk::kUp},       {57420, vk::kDown},
    {57421, vk::kPrior},    {57422, vk::kNext},     {57423, vk::kHome},     {57424, vk::kEnd},
    {57425, vk::kInsert},   {57426, vk::kDelete},   {57427, vk::kClear},
    {57441, vk::kShift}, {57442, vk::kControl}, {57443, vk::kMenu},   {57444, vk::kLeftWin},
    {57447, vk::kShift}, {57448, vk::kControl}, {57449, vk::kMenu},   {57450, vk::kRightWin},
};

template <typename Table>
std::optional<std::uint16_t> find_numbered(const Table& table, std::uint32_t number) {
    for (const NumberedKey& row : table)
        if (row.number == number) return row.virtual_key;
    return std::nullopt;
}

template <typename Table>
const FinalKey* find_final(const Table& table, std::uint8_t final) {
    for (const FinalKey& row : table)
        if (row.final == final) return &row;
    return nullptr;
}

// The character that the key types under the US layout, as the console reports it.
std::uint8_t character_of(std::uint16_t virtual_key, unsigned modifiers, bool caps_lock) {
    const bool shift = (modifiers & kShift) != 0;
    if (virtual_key >= vk::kLetterA && virtual_key <= vk::kLetterZ) {
        const auto upper = static_cast<std::uint8_t>(virtual_key);
        if (modifiers & kCtrl) return static_cast<std::uint8_t>(upper & 0x1F);
        return shift != caps_lock ? upper : static_cast<std::uint8_t>(upper + 0x20);
    }
    if (virtual_key >= vk::kNumpad0 && virtual_key <= vk::numpad(9))
        return static_cast<std::uint8_t>('0' + (virtual_key - vk::kNumpad0));
    switch (virtual_key) {
        case vk::kMultiply: return '*';
        case vk::kAdd: return '+';
        case vk::kSubtract: return '-';
        case vk::kDecimal: return '.';
        case vk::kDivide: return '/';
        case vk::kBack: return 0x08;
        case vk::kTab: return 0x09;
        case vk::kReturn: return (modifiers & kCtrl) ? 0x0A : 0x0D;
        case vk::kEscape: return kEsc;
        case vk::kSpace: return 0x20;
        default: break;
    }
    for (std::size_t byte = 0x21; byte < 0x7F; ++byte) {
        const Key& key = kAsciiKeys[byte];
        if (key.virtual_key == virtual_key && ((key.modifiers & kShift) != 0) == shift)
            return static_cast<std::uint8_t>(byte);
    }
    return 0;
}

InputEvent key_event(std::uint16_t virtual_key, unsigned modifiers, std::uint8_t character,
                     bool key_down = true, bool caps_lock = false) {
    InputEvent event;
    event.kind = kKeyEvent;
    event.key_down = key_down;
    event.virtual_key = virtual_key;
    if (modifiers & kShift) event.control_state |= kShiftPressed;
    if (modifiers & kAlt) event.control_state |= kLeftAltPressed;
    if (modifiers & kCtrl) event.control_state |= kLeftCtrlPressed;
    if (caps_lock) event.control_state |= kCapsLockOn;
    event.character = character;
    return event;
}

DecodeResult key(std::size_t length, const InputEvent& event) {
    return {DecodeStatus::key, length, event};
}
DecodeResult skip(std::size_t length) { return {DecodeStatus::skip, length, {}}; }
DecodeResult need_more() { return {DecodeStatus::need_more, 0, {}}; }

DecodeResult with_alt(DecodeResult result, std::size_t extra_length) {
    if (result.status == DecodeStatus::need_more) return result;
    result.length += extra_length;
    if (result.status == DecodeStatus::key) result.event.control_state |= kLeftAltPressed;
    return result;
}

// One ASCII byte as the key that sends it.
InputEvent ascii_event(std::uint8_t byte, unsigned extra_modifiers) {
    const Key& key = kAsciiKeys[byte];
    const std::uint8_t character = byte == 0x7F ? 0x08 : byte;
    return key_event(key.virtual_key, key.modifiers | extra_modifiers, character);
}

// A character beyond ASCII as the one-byte character of the stand-in letter key.
InputEvent wide_character_event(std::uint32_t code_point) {
    const auto character = static_cast<std::uint8_t>(code_point <= 0xFF ? code_point : '?');
    return key_event(vk::kLetterA, 0, character);
}

// A UTF-8 sequence starting at bytes[0]: its code point and length, or how to skip it.
struct Utf8 {
    DecodeStatus status;
    std::size_t length;
    std::uint32_t code_point;
};
Utf8 decode_utf8(std::span<const std::uint8_t> bytes, bool final) {
    const std::uint8_t lead = bytes[0];
    std::size_t length = 0;
    std::uint32_t code_point = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return {DecodeStatus::skip, 1, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) {
            if (final) return {DecodeStatus::skip, i, 0};
            return {DecodeStatus::need_more, 0, 0};
        }
        const std::uint8_t b = bytes[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return {DecodeStatus::skip, i, 0};
        code_point = (code_point << 6) | (b & 0x3Fu);
    }
    return {DecodeStatus::key, length, code_point};
}

// The key of a code point as the kitty protocol and modifyOtherKeys report it.
DecodeResult code_point_key(std::size_t length, std::uint32_t code_point, unsigned modifiers,
                            bool caps_lock, bool key_down) {
    if (code_point == 0) return skip(length);  // no code: the form is broken
    if (code_point < 0x80) {
        const Key& base = kAsciiKeys[code_point];
        if (base.virtual_key == 0) return skip(length);
        const unsigned all = base.modifiers | modifiers;
        return key(length, key_event(base.virtual_key, all,
                                     character_of(base.virtual_key, all, caps_lock), key_down,
                                     caps_lock));
    }
    if (const auto code = find_numbered(kKittyKeys, code_point))
        return key(length, key_event(*code, modifiers, character_of(*code, modifiers, caps_lock),
                                     key_down, caps_lock));
    if (code_point >= 0xE000 && code_point <= 0xF8FF) return skip(length);  // other private keys
    if (modifiers & (kAlt | kCtrl)) return skip(length);
    InputEvent event = wide_character_event(code_point);
    event.key_down = key_down;
    return key(length, event);
}

// CSI parameters: numbers separated by ';', each with ':' sub-parameters.  Absent ones are 0.
struct Parameters {
    static constexpr std::size_t kCount = 4;
    static constexpr std::size_t kParts = 3;
    std::array<std::array<std::uint32_t, kParts>, kCount> value{};
    std::size_t count = 0;

    std::uint32_t at(std::size_t index, std::size_t part = 0) const {
        return index < count ? value[index][part] : 0;
    }
};

// The modifier parameter "1 + mask" (absent or 0 means none) with its event type after ':'.
struct Modifiers {
    unsigned mask = 0;
    bool caps_lock = false;
    bool key_down = true;
};
Modifiers modifiers_of(const Parameters& parameters, std::size_t index) {
    Modifiers m;
    const std::uint32_t value = parameters.at(index);
    const std::uint32_t mask = value > 1 ? value - 1 : 0;
    m.mask = mask & (kShift | kAlt | kCtrl);
    m.caps_lock = (mask & kCapsLockBit) != 0;
    m.key_down = parameters.at(index, 1) != 3;  // 1 press, 2 repeat, 3 release
    return m;
}

DecodeResult named_key(std::size_t length, std::uint16_t virtual_key, unsigned implied,
                       const Modifiers& m) {
    const unsigned all = implied | m.mask;
    return key(length, key_event(virtual_key, all, character_of(virtual_key, all, m.caps_lock),
                                 m.key_down, m.caps_lock));
}

// What the bytes after an ESC that cannot start a sequence mean: Alt+[ or Alt+O at the top, the
// lone Esc when the ESC is itself behind an Alt prefix.
DecodeResult introducer_alone(std::uint8_t introducer, bool alt_allowed) {
    if (!alt_allowed) return key(1, ascii_event(kEsc, 0));
    return key(2, ascii_event(introducer, kAlt));
}

// ESC [ ...: xterm, VT220, rxvt and Linux console keys, kitty "CSI u", modifyOtherKeys.
DecodeResult decode_csi(std::span<const std::uint8_t> bytes, bool final, bool alt_allowed) {
    const std::size_t n = bytes.size();
    if (n == 2) return final ? introducer_alone('[', alt_allowed) : need_more();

    // The Linux console's F1..F5: ESC [ [ A..E.
    if (bytes[2] == '[') {
        if (n == 3) return final ? skip(3) : need_more();
        const std::uint8_t letter = bytes[3];
        if (letter >= 'A' && letter <= 'E')
            return named_key(4, vk::function_key(letter - 'A' + 1), 0, {});
        return skip(letter >= 0x40 && letter <= 0x7E ? 4 : 3);
    }

    Parameters parameters;
    bool private_form = false;
    std::size_t i = 2;
    if (bytes[i] >= 0x3C && bytes[i] <= 0x3F) private_form = true, ++i;
    std::size_t part = 0;
    for (; i < n && bytes[i] >= 0x30 && bytes[i] <= 0x3F; ++i) {
        const std::uint8_t b = bytes[i];
        if (parameters.count == 0) parameters.count = 1;
        if (b >= '0' && b <= '9') {
            if (parameters.count <= Parameters::kCount) {
                std::uint32_t& v = parameters.value[parameters.count - 1][part];
                v = v > 0xFFFFFF ? v : v * 10 + (b - '0');
            }
        } else if (b == ':') {
            part = part + 1 < Parameters::kParts ? part + 1 : part;
        } else if (b == ';') {
            ++parameters.count, part = 0;
        } else {
            private_form = true;
        }
    }
    parameters.count = parameters.count < Parameters::kCount ? parameters.count : Parameters::kCount;
    bool intermediate = false;
    // rxvt ends a Shift key with '$', which elsewhere would be an intermediate byte.
    for (; i < n && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$'; ++i)
        intermediate = true;
    // The limit counts from the ESC whatever has arrived, so the result does not depend on it.
    if (i >= kMaxSequenceLength) return skip(kMaxSequenceLength);
    if (i == n) return final ? skip(n) : need_more();
    const std::uint8_t last = bytes[i];
    if (last < 0x40 && last != '$') return i == 2 ? introducer_alone('[', alt_allowed) : skip(i);
    if (last > 0x7E) return i == 2 ? introducer_alone('[', alt_allowed) : skip(i);
    const std::size_t length = i + 1;
    if (private_form || intermediate) return skip(length);

    switch (last) {
        case '~': {
            if (parameters.at(0) == 27 && parameters.count == 3) {  // CSI 27 ; modifiers ; code ~
                const Modifiers m = modifiers_of(parameters, 1);
                return code_point_key(length, parameters.at(2), m.mask, m.caps_lock, m.key_down);
            }
            const std::uint32_t number = parameters.at(0);
            if (const auto code = find_numbered(kTildeKeys, number))
                return named_key(length, *code, 0, modifiers_of(parameters, 1));
            if (const auto code = find_numbered(kKittyKeys, number))
                return named_key(length, *code, 0, modifiers_of(parameters, 1));
            return skip(length);
        }
        case '^':
        case '$':
        case '@': {
            const auto code = find_numbered(kTildeKeys, parameters.at(0));
            if (!code) return skip(length);
            const unsigned implied = last == '^' ? kCtrl : last == '$' ? kShift : kCtrl | kShift;
            return named_key(length, *code, implied, {});
        }
        case 'u': {
            const Modifiers m = modifiers_of(parameters, 1);
            return code_point_key(length, parameters.at(0), m.mask, m.caps_lock, m.key_down);
        }
        default: {
            const FinalKey* row = find_final(kCsiKeys, last);
            if (row == nullptr) return skip(length);
            return named_key(length, row->virtual_key, row->modifiers, modifiers_of(parameters, 1));
        }
    }
}

// ESC O ...: application cursor and keypad keys, with an optional modifier digit.
DecodeResult decode_ss3(std::span<const std::uint8_t> bytes, bool final, bool alt_allowed) {
    const std::size_t n = bytes.size();
    std::size_t i = 2;
    std::uint32_t modifier = 0;
    for (; i < n && i < 4 && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        modifier = modifier * 10 + (bytes[i] - '0');
    if (i == n) {
        if (!final) return need_more();
        return i == 2 ? introducer_alone('O', alt_allowed) : skip(n);
    }
    const std::uint8_t last = bytes[i];
    if (last < 0x40 || last > 0x7E) return i == 2 ? introducer_alone('O', alt_allowed) : skip(i);
    const FinalKey* row = find_final(kSs3Keys, last);
    if (row == nullptr) return skip(i + 1);
    Modifiers m;
    m.mask = (modifier > 1 ? modifier - 1 : 0) & (kShift | kAlt | kCtrl);
    return named_key(i + 1, row->virtual_key, row->modifiers, m);
}

DecodeResult decode_escape(std::span<const std::uint8_t> bytes, bool final, bool alt_allowed) {
    if (bytes.size() == 1) return final ? key(1, ascii_event(kEsc, 0)) : need_more();
    const std::uint8_t next = bytes[1];
    if (next == '[') return decode_csi(bytes, final, alt_allowed);
    if (next == 'O') return decode_ss3(bytes, final, alt_allowed);
    if (!alt_allowed) return key(1, ascii_event(kEsc, 0));
    if (next == kEsc) {
        // ESC ESC: Alt+Esc, or the Alt prefix before a sequence (rxvt's Alt+Up is ESC ESC [ A).
        const DecodeResult inner = decode_escape(bytes.subspan(1), final, false);
        return with_alt(inner, 1);
    }
    if (next < 0x80) return key(2, ascii_event(next, kAlt));
    const Utf8 utf8 = decode_utf8(bytes.subspan(1), final);
    if (utf8.status == DecodeStatus::need_more) return need_more();
    return skip(1 + utf8.length);
}

}  // namespace

DecodeResult decode_key(std::span<const std::uint8_t> bytes, bool final) {
    if (bytes.empty()) return need_more();
    const std::uint8_t first = bytes[0];
    if (first == kEsc) return decode_escape(bytes, final, true);
    if (first < 0x80) return key(1, ascii_event(first, 0));
    const Utf8 utf8 = decode_utf8(bytes, final);
    if (utf8.status != DecodeStatus::key) return {utf8.status, utf8.length, {}};
    return key(utf8.length, wide_character_event(utf8.code_point));
}

}  // namespace quadratic::platform::posix
