#include "platform/posix/key_decode.h"

#include <array>
#include <optional>

// A sequence is decoded in two steps.  parse_sequence (control_sequence.h) takes it apart by its
// grammar alone (parameters, intermediate bytes, final byte); a reply is then told by what it
// answers, and a key's sequence gets its meaning from the tables: kFinalKeys by final byte,
// kTildeKeys and kKittyKeys by number, kCsiRules for the CSI finals that carry a number or a code
// point, and the tables of the families whose forms depend on the terminal.  A new key is a row of
// a table, a new kind of sequence a rule.

namespace quadratic::platform::posix {

namespace {

struct Key {
    std::uint16_t virtual_key = 0;
    std::uint8_t modifiers = 0;
};

// The US layout: which key, with or without Shift, types each ASCII byte, and the control bytes
// as the Ctrl combinations (and the keys) that send them.
constexpr std::array<Key, 128> build_ascii_keys() {
    std::array<Key, 128> keys{};
    keys[0x00] = {vk::kSpace, kCtrlBit};
    for (int letter = 0; letter < 26; ++letter) {
        const std::uint16_t code = vk::letter(static_cast<char>('A' + letter));
        keys[static_cast<std::size_t>(0x01 + letter)] = {code, kCtrlBit};
        keys[static_cast<std::size_t>('a' + letter)] = {code, 0};
        keys[static_cast<std::size_t>('A' + letter)] = {code, kShiftBit};
    }
    keys[0x08] = {vk::kBack, 0};
    keys[0x09] = {vk::kTab, 0};
    keys[0x0D] = {vk::kReturn, 0};
    keys[0x1B] = {vk::kEscape, 0};
    keys[0x1C] = {vk::kOemBackslash, kCtrlBit};
    keys[0x1D] = {vk::kOemClose, kCtrlBit};
    keys[0x1E] = {vk::digit(6), kCtrlBit};
    keys[0x1F] = {vk::kOemMinus, kCtrlBit};
    keys[' '] = {vk::kSpace, 0};
    keys[0x7F] = {vk::kBack, 0};

    constexpr char kDigitsShifted[] = ")!@#$%^&*(";
    for (int digit = 0; digit < 10; ++digit) {
        const std::uint16_t code = vk::digit(digit);
        keys[static_cast<std::size_t>('0' + digit)] = {code, 0};
        keys[static_cast<std::size_t>(kDigitsShifted[digit])] = {code, kShiftBit};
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
        keys[static_cast<std::size_t>(p.shifted)] = {p.virtual_key, kShiftBit};
    }
    return keys;
}
constexpr std::array<Key, 128> kAsciiKeys = build_ascii_keys();

// Keys named by a number: CSI n ~ (xterm, VT220, Linux console), CSI n ^ / $ / @ (rxvt).
struct NumberedKey {
    std::uint32_t number;
    std::uint16_t virtual_key;
};
// clang-format off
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
// clang-format on

// Keys named by their final byte, with the modifiers that the final implies.  A key that CSI and
// SS3 send with the same final is one row for both.
struct FinalKey {
    std::uint8_t forms;
    std::uint8_t final;
    std::uint16_t virtual_key;
    std::uint8_t modifiers = 0;
};
constexpr FinalKey kFinalKeys[] = {
    {kCsi | kSs3, 'A', vk::kUp},
    {kCsi | kSs3, 'B', vk::kDown},
    {kCsi | kSs3, 'C', vk::kRight},
    {kCsi | kSs3, 'D', vk::kLeft},
    {kCsi | kSs3, 'E', vk::kClear},
    {kCsi | kSs3, 'F', vk::kEnd},
    {kCsi | kSs3, 'H', vk::kHome},
    {kCsi | kSs3, 'P', vk::function_key(1)},
    {kCsi | kSs3, 'Q', vk::function_key(2)},
    {kCsi | kSs3, 'R', vk::function_key(3)},
    {kCsi | kSs3, 'S', vk::function_key(4)},
    {kCsi, 'G', vk::kClear},  // the Linux console's keypad 5
    {kCsi, 'Z', vk::kTab, kShiftBit},
    // rxvt's Shift and Ctrl cursor keys.
    {kCsi, 'a', vk::kUp, kShiftBit},
    {kCsi, 'b', vk::kDown, kShiftBit},
    {kCsi, 'c', vk::kRight, kShiftBit},
    {kCsi, 'd', vk::kLeft, kShiftBit},
    {kSs3, 'a', vk::kUp, kCtrlBit},
    {kSs3, 'b', vk::kDown, kCtrlBit},
    {kSs3, 'c', vk::kRight, kCtrlBit},
    {kSs3, 'd', vk::kLeft, kCtrlBit},
    // The application keypad.
    {kSs3, 'M', vk::kReturn},
    {kSs3, 'j', vk::kMultiply},
    {kSs3, 'k', vk::kAdd},
    {kSs3, 'l', vk::kSeparator},
    {kSs3, 'm', vk::kSubtract},
    {kSs3, 'n', vk::kDecimal},
    {kSs3, 'o', vk::kDivide},
    {kSs3, 'p', vk::numpad(0)},
    {kSs3, 'q', vk::numpad(1)},
    {kSs3, 'r', vk::numpad(2)},
    {kSs3, 's', vk::numpad(3)},
    {kSs3, 't', vk::numpad(4)},
    {kSs3, 'u', vk::numpad(5)},
    {kSs3, 'v', vk::numpad(6)},
    {kSs3, 'w', vk::numpad(7)},
    {kSs3, 'x', vk::numpad(8)},
    {kSs3, 'y', vk::numpad(9)},
    {kLinuxConsole, 'A', vk::function_key(1)},
    {kLinuxConsole, 'B', vk::function_key(2)},
    {kLinuxConsole, 'C', vk::function_key(3)},
    {kLinuxConsole, 'D', vk::function_key(4)},
    {kLinuxConsole, 'E', vk::function_key(5)},
};

// The kitty keyboard protocol's code points for keys without a character.
// clang-format off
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
// clang-format on

// rxvt numbers the function keys with Shift on from F3 as the VT220's F13..F20 (Shift+F1 and
// Shift+F2 are F11 and F12 there): CSI 25 ~ is Shift+F3, CSI 25 ^ Ctrl+Shift+F3.  The Linux
// console does the same.  Read in the family kRxvtFunctionKeys; elsewhere these are F13..F20,
// which have no code in the key table (xterm's Menu key, CSI 29 ~, among them).
constexpr NumberedKey kRxvtShiftedFunctionKeys[] = {
    {25, vk::function_key(3)}, {26, vk::function_key(4)},  {28, vk::function_key(5)},
    {29, vk::function_key(6)}, {31, vk::function_key(7)},  {32, vk::function_key(8)},
    {33, vk::function_key(9)}, {34, vk::function_key(10)},
};

// st sends some editing keys as the editing functions they stand for: Insert as `CSI 4 h` (insert
// mode), Delete as `CSI P` (delete a character), Ctrl+End as `CSI J` (erase below), ...  A row
// matches a CSI sequence with this final and exactly this one parameter (0: none).  Read in the
// family kStEditing.
struct WholeSequenceKey {
    std::uint8_t final;
    std::uint32_t parameter;
    std::uint16_t virtual_key;
    std::uint8_t modifiers;
};
constexpr WholeSequenceKey kStKeys[] = {
    {'h', 4, vk::kInsert, 0},         {'l', 4, vk::kInsert, kShiftBit},
    {'L', 0, vk::kInsert, kCtrlBit},  {'P', 0, vk::kDelete, 0},
    {'K', 2, vk::kDelete, kShiftBit}, {'M', 0, vk::kDelete, kCtrlBit},
    {'K', 0, vk::kEnd, kShiftBit},    {'J', 0, vk::kEnd, kCtrlBit},
    {'J', 2, vk::kHome, kShiftBit},
};

// mlterm sends Ctrl with a keypad digit as `CSI c ; modifiers u`, where c is the control byte of
// the digit (xterm's Ctrl+2 is 00, Ctrl+4 1c, ...); the keyboard protocol never sends these code
// points.  (Ctrl+keypad 3's 1b is `CSI 27 ; 5 u`, which is Ctrl+Esc, and keypad 8's 7f comes bare.)
// Read in the family kMltermKeypad.
constexpr NumberedKey kMltermCtrlKeypad[] = {
    {0x00, vk::numpad(2)}, {0x1C, vk::numpad(4)}, {0x1D, vk::numpad(5)},
    {0x1E, vk::numpad(6)}, {0x1F, vk::numpad(7)},
};

// Eterm sends the keypad with Num Lock off (and with Shift and Num Lock on) as the SS3 finals
// that the application keypad gives its digits and point elsewhere.  Read in the family
// kEtermKeypad.
constexpr NumberedKey kEtermKeypadKeys[] = {
    {'p', vk::kInsert}, {'q', vk::kEnd},   {'r', vk::kDown},   {'s', vk::kNext},
    {'t', vk::kLeft},   {'u', vk::kClear}, {'v', vk::kRight},  {'w', vk::kHome},
    {'x', vk::kUp},     {'y', vk::kPrior}, {'n', vk::kDelete},
};

template <typename Table>
std::optional<std::uint16_t> find_numbered(const Table& table, std::uint32_t number) {
    for (const NumberedKey& row : table)
        if (row.number == number) return row.virtual_key;
    return std::nullopt;
}

const FinalKey* find_final(Form form, std::uint8_t final) {
    for (const FinalKey& row : kFinalKeys)
        if ((row.forms & form) != 0 && row.final == final) return &row;
    return nullptr;
}

// The character that the key types under the US layout, as the console reports it.
std::uint8_t character_of(std::uint16_t virtual_key, unsigned modifiers, bool caps_lock) {
    const bool shift = (modifiers & kShiftBit) != 0;
    if (virtual_key >= vk::kLetterA && virtual_key <= vk::kLetterZ) {
        const auto upper = static_cast<std::uint8_t>(virtual_key);
        if (modifiers & kCtrlBit) return static_cast<std::uint8_t>(upper & 0x1F);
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
        case vk::kReturn: return (modifiers & kCtrlBit) ? 0x0A : 0x0D;
        case vk::kEscape: return kEsc;
        case vk::kSpace: return 0x20;
        default: break;
    }
    for (std::size_t byte = 0x21; byte < 0x7F; ++byte) {
        const Key& key = kAsciiKeys[byte];
        if (key.virtual_key == virtual_key && ((key.modifiers & kShiftBit) != 0) == shift)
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
    if (modifiers & kShiftBit) event.control_state |= kShiftPressed;
    if (modifiers & kAltBit) event.control_state |= kLeftAltPressed;
    if (modifiers & kCtrlBit) event.control_state |= kLeftCtrlPressed;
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

// One ASCII byte, `length` bytes from the start, as the key that sends it in a terminal that reads
// `families`.  konsole's widget sends 7f for Ctrl+Backspace, 08 for Backspace.  (1f is Ctrl+- in
// every terminal: where Ctrl+7 and Ctrl+/ send it, so does Ctrl+Shift+-, whose code 31 it gives.)
DecodeResult ascii_key(std::size_t length, std::uint8_t byte, unsigned extra_modifiers,
                       std::uint8_t families) {
    if (byte == 0x7F && (families & kWidgetBackspace) != 0)
        return key(length, key_event(vk::kBack, kCtrlBit | extra_modifiers, 0x7F));
    return key(length, ascii_event(byte, extra_modifiers));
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

// What a lead byte says: the sequence's length (0: no lead byte), its bits of the code point, and
// the range of the second byte, which rules out overlong forms, surrogates and values beyond
// U+10FFFF.
struct Utf8Lead {
    std::size_t length = 0;
    std::uint32_t bits = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};
constexpr Utf8Lead utf8_lead(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, lead & 0x1Fu};
    if (lead == 0xE0) return {3, lead & 0x0Fu, 0xA0, 0xBF};
    if (lead == 0xED) return {3, lead & 0x0Fu, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, lead & 0x0Fu};
    if (lead == 0xF0) return {4, lead & 0x07u, 0x90, 0xBF};
    if (lead == 0xF4) return {4, lead & 0x07u, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, lead & 0x07u};
    return {};
}

Utf8 decode_utf8(std::span<const std::uint8_t> bytes, bool final) {
    const Utf8Lead lead = utf8_lead(bytes[0]);
    if (lead.length == 0) return {DecodeStatus::skip, 1, 0};
    std::uint32_t code_point = lead.bits;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i == bytes.size()) {
            if (final) return {DecodeStatus::skip, i, 0};
            return {DecodeStatus::need_more, 0, 0};
        }
        const std::uint8_t b = bytes[i];
        const bool in_range = i == 1 ? b >= lead.low && b <= lead.high : b >= 0x80 && b <= 0xBF;
        if (!in_range) return {DecodeStatus::skip, i, 0};
        code_point = (code_point << 6) | (b & 0x3Fu);
    }
    return {DecodeStatus::key, lead.length, code_point};
}

// The key of a code point as the kitty protocol and modifyOtherKeys report it.
DecodeResult code_point_key(std::size_t length, std::uint32_t code_point, unsigned modifiers,
                            bool caps_lock, bool key_down) {
    if (code_point == 0) return skip(length);  // no code: the form is broken
    if (code_point < 0x80) {
        const Key& base = kAsciiKeys[code_point];
        if (base.virtual_key == 0) return skip(length);
        const unsigned all = base.modifiers | modifiers;
        return key(length,
                   key_event(base.virtual_key, all, character_of(base.virtual_key, all, caps_lock),
                             key_down, caps_lock));
    }
    if (const auto code = find_numbered(kKittyKeys, code_point))
        return key(length, key_event(*code, modifiers, character_of(*code, modifiers, caps_lock),
                                     key_down, caps_lock));
    if (code_point >= 0xE000 && code_point <= 0xF8FF) return skip(length);  // other private keys
    if (modifiers & (kAltBit | kCtrlBit)) return skip(length);
    InputEvent event = wide_character_event(code_point);
    event.key_down = key_down;
    return key(length, event);
}

// The modifier parameter "1 + mask" (absent or 0 means none) with its event type after ':'.
struct Modifiers {
    unsigned mask = 0;
    bool caps_lock = false;
    bool key_down = true;
};
Modifiers modifiers_of(const Parameters& parameters, std::size_t index) {
    Modifiers m;
    const std::uint32_t mask = modifier_mask(parameters.at(index));
    m.mask = mask & kModifierBits;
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

// A key sequence with what decides its meaning: the families of forms that the terminal sends.
struct KeySequence {
    const Sequence& sequence;
    std::uint8_t families;

    bool reads(Family family) const { return (families & family) != 0; }
};

// A key of kFinalKeys (or of Eterm's keypad, where the terminal sends it).
DecodeResult final_key(const KeySequence& k) {
    const Sequence& sequence = k.sequence;
    if (sequence.form == kSs3 && k.reads(kEtermKeypad))
        if (const auto code = find_numbered(kEtermKeypadKeys, sequence.final))
            return named_key(sequence.length, *code, 0, modifiers_of(sequence.parameters, 1));
    const FinalKey* row = find_final(sequence.form, sequence.final);
    if (row == nullptr) return skip(sequence.length);
    return named_key(sequence.length, row->virtual_key, row->modifiers,
                     modifiers_of(sequence.parameters, 1));
}

// The function key of rxvt's Shift numbering, where the terminal numbers them so.
std::optional<std::uint16_t> rxvt_shifted(const KeySequence& k, std::uint32_t number) {
    if (!k.reads(kRxvtFunctionKeys)) return std::nullopt;
    return find_numbered(kRxvtShiftedFunctionKeys, number);
}

// CSI number ; modifiers ~ (xterm, VT220, Linux console; the kitty protocol's numbers too), and
// modifyOtherKeys' CSI 27 ; modifiers ; code ~.
DecodeResult tilde_key(const KeySequence& k) {
    const Sequence& sequence = k.sequence;
    const Parameters& p = sequence.parameters;
    const Modifiers m = modifiers_of(p, 1);
    if (p.at(0) == 27 && p.count == 3)
        return code_point_key(sequence.length, p.at(2), m.mask, m.caps_lock, m.key_down);
    if (const auto code = rxvt_shifted(k, p.at(0)))
        return named_key(sequence.length, *code, kShiftBit, m);
    // xterm's Menu key is the VT220's Do key, where rxvt has Shift+F6.
    if (p.at(0) == 29 && k.reads(kXtermMenu)) return named_key(sequence.length, vk::kApps, 0, m);
    if (const auto code = find_numbered(kTildeKeys, p.at(0)))
        return named_key(sequence.length, *code, 0, m);
    if (const auto code = find_numbered(kKittyKeys, p.at(0)))
        return named_key(sequence.length, *code, 0, m);
    return skip(sequence.length);
}

// rxvt's CSI number ^ / $ / @: Ctrl, Shift, or both, and no modifier parameter.
DecodeResult rxvt_key(const KeySequence& k) {
    const Sequence& sequence = k.sequence;
    const std::uint32_t number = sequence.parameters.at(0);
    const auto shifted = rxvt_shifted(k, number);
    const auto code = shifted ? shifted : find_numbered(kTildeKeys, number);
    if (!code) return skip(sequence.length);
    unsigned implied = sequence.final == '^'   ? kCtrlBit
                       : sequence.final == '$' ? kShiftBit
                                               : kCtrlBit | kShiftBit;
    if (shifted) implied |= kShiftBit;
    return named_key(sequence.length, *code, implied, {});
}

// The kitty protocol's CSI code ; modifiers u.
DecodeResult kitty_key(const KeySequence& k) {
    const Sequence& sequence = k.sequence;
    const Parameters& p = sequence.parameters;
    const Modifiers m = modifiers_of(p, 1);
    if (p.count == 2 && (m.mask & kCtrlBit) != 0 && k.reads(kMltermKeypad))
        if (const auto code = find_numbered(kMltermCtrlKeypad, p.at(0)))
            return named_key(sequence.length, *code, 0, m);
    return code_point_key(sequence.length, p.at(0), m.mask, m.caps_lock, m.key_down);
}

// The CSI finals that do not name one key; every other final is looked up in kFinalKeys.
struct CsiRule {
    std::uint8_t final;
    DecodeResult (*decode)(const KeySequence&);
};
constexpr CsiRule kCsiRules[] = {
    {'~', tilde_key}, {'^', rxvt_key}, {'$', rxvt_key}, {'@', rxvt_key}, {'u', kitty_key},
};

DecodeResult dispatch(const KeySequence& k) {
    const Sequence& sequence = k.sequence;
    if (sequence.private_form || sequence.intermediate) return skip(sequence.length);
    if (sequence.form == kCsi) {
        for (const CsiRule& rule : kCsiRules)
            if (rule.final == sequence.final) return rule.decode(k);
    }
    return final_key(k);
}

// st's editing functions for editing keys (kStKeys): a sequence of ESC [ with at most one
// parameter (the Linux console's form included: nothing else sends ESC [ [ P, K, J, M or L).
std::optional<DecodeResult> st_key(const Sequence& sequence) {
    const Parameters& p = sequence.parameters;
    if (sequence.private_form || sequence.intermediate || p.count > 1) return std::nullopt;
    for (const WholeSequenceKey& row : kStKeys)
        if (row.final == sequence.final && p.at(0) == row.parameter)
            return named_key(sequence.length, row.virtual_key, row.modifiers, {});
    return std::nullopt;
}

// ---- Replies ----

// What a complete reply answers.
Answer answer_of(const Sequence& s) {
    const bool question = s.marker == '?';
    if (s.intermediate_byte == '$')
        return question && s.final == 'y' ? Answer::mode_report : Answer::other;
    if (s.intermediate_byte != 0) return Answer::other;
    if (s.final == 'c') return question ? Answer::primary_attributes : Answer::secondary_attributes;
    if (question && s.final == 'u') return Answer::keyboard_flags;
    if (!question && s.final == 'm' && s.parameters.at(0) == 4) return Answer::modify_other_keys;
    return Answer::other;
}

DecodeResult reply(std::size_t length, const Sequence& sequence, Answer answer) {
    DecodeResult result{DecodeStatus::reply, length, {}, {}};
    result.reply.answer = answer;
    result.reply.parameter_count = sequence.parameters.count;
    for (std::size_t i = 0; i < Parameters::kCount; ++i)
        result.reply.parameters[i] = sequence.parameters.at(i);
    return result;
}

// A reply (the bytes begin ESC [ ? or ESC [ >).  One cut short, broken by a byte that is no part
// of it, or too long, goes up to the first byte that is no part of it (or its first
// kMaxSequenceLength bytes): the rest is dropped as it comes.
DecodeResult decode_reply(std::span<const std::uint8_t> bytes, const Parsed& parsed) {
    switch (parsed.status) {
        case Parse::need_more: return need_more();
        case Parse::sequence:
            return reply(parsed.length, parsed.sequence, answer_of(parsed.sequence));
        case Parse::too_long: return reply(parsed.length, parsed.sequence, Answer::cut_short);
        case Parse::broken:
        case Parse::introducer_only: break;
    }
    std::size_t length = 3;
    while (length < bytes.size() && reply_tail(bytes[length]) == ReplyTail::goes_on) ++length;
    return reply(length, {}, Answer::cut_short);
}

// ---- The bytes after an ESC ----

// What the bytes after an ESC that cannot start a sequence mean: Alt+[ or Alt+O at the top, the
// lone Esc when the ESC is itself behind an Alt prefix.
DecodeResult introducer_alone(std::uint8_t introducer, bool alt_allowed) {
    if (!alt_allowed) return key(1, ascii_event(kEsc, 0));
    return key(2, ascii_event(introducer, kAltBit));
}

// ESC [ ... (xterm, VT220, rxvt and Linux console keys, kitty "CSI u", modifyOtherKeys, replies)
// and ESC O ... (application cursor and keypad keys).  `alt_allowed`: the sequence is not itself
// behind an Alt prefix.
DecodeResult decode_sequence(std::span<const std::uint8_t> bytes, bool final,
                             const Reading& reading, bool alt_allowed) {
    const Parsed parsed = parse_sequence(bytes, final);
    if (begins_reply(bytes)) return decode_reply(bytes, parsed);
    switch (parsed.status) {
        case Parse::sequence: break;
        case Parse::need_more: return need_more();
        case Parse::broken:
        case Parse::too_long: return skip(parsed.length);
        case Parse::introducer_only: return introducer_alone(bytes[1], alt_allowed);
    }
    const std::uint8_t families = families_of(reading.terminal);
    // The keyboard protocol sends F1 as CSI P, which st sends for Delete.
    const bool st_forms = alt_allowed && (families & kStEditing) != 0 &&
                          reading.mode != KeyboardMode::keyboard_protocol;
    if (st_forms)
        if (const auto st = st_key(parsed.sequence)) return *st;
    return dispatch({parsed.sequence, families});
}

DecodeResult decode_escape(std::span<const std::uint8_t> bytes, bool final, const Reading& reading,
                           bool alt_allowed) {
    if (bytes.size() == 1) return final ? key(1, ascii_event(kEsc, 0)) : need_more();
    const std::uint8_t next = bytes[1];
    if (next == '[' || next == 'O') return decode_sequence(bytes, final, reading, alt_allowed);
    if (!alt_allowed) return key(1, ascii_event(kEsc, 0));
    if (next == kEsc) {
        // No key sends Alt with a reply: an ESC before one is the Esc key.
        if (begins_reply(bytes.subspan(1))) return key(1, ascii_event(kEsc, 0));
        // ESC ESC: Alt+Esc, or the Alt prefix before a sequence (rxvt's Alt+Up is ESC ESC [ A).
        const DecodeResult inner = decode_escape(bytes.subspan(1), final, reading, false);
        return with_alt(inner, 1);
    }
    if (next < 0x80) return ascii_key(2, next, kAltBit, families_of(reading.terminal));
    const Utf8 utf8 = decode_utf8(bytes.subspan(1), final);
    if (utf8.status == DecodeStatus::need_more) return need_more();
    return skip(1 + utf8.length);
}

}  // namespace

DecodeResult decode(std::span<const std::uint8_t> bytes, bool final, Reading reading) {
    if (bytes.empty()) return need_more();
    const std::uint8_t first = bytes[0];
    if (first == 0x08 && reading.mode == KeyboardMode::modify_other_keys)
        return key(1, key_event(vk::kBack, kCtrlBit, 0x7F));
    if (first == kEsc) return decode_escape(bytes, final, reading, true);
    if (first < 0x80) return ascii_key(1, first, 0, families_of(reading.terminal));
    const Utf8 utf8 = decode_utf8(bytes, final);
    if (utf8.status != DecodeStatus::key) return {utf8.status, utf8.length, {}, {}};
    return key(utf8.length, wide_character_event(utf8.code_point));
}

}  // namespace quadratic::platform::posix
