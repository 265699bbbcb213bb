// Key presses as terminals send them, and the console's decode loop over bytes as reads deliver
// them: the key decoder's fuzz harness and its table test check with these that bytes decode back to
// the keys that were pressed.  The encoder is written from the terminals' forms that tests/keys/
// holds (the legacy forms in normal and application mode, CSI u, xterm's modifyOtherKeys, the kitty
// keyboard protocol), apart from the decoder; the code that a press must give comes from the key
// wait's rules over the key table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/kbdtab.h"
#include "platform/console.h"
#include "platform/posix/key_decode.h"

namespace quadratic::testing {

namespace posix = platform::posix;
namespace vk = platform::vk;
using platform::InputEvent;

inline bool same_event(const InputEvent& a, const InputEvent& b) {
    return a.kind == b.kind && a.key_down == b.key_down && a.virtual_key == b.virtual_key &&
           a.control_state == b.control_state && a.character == b.character;
}

inline bool same_result(const posix::DecodeResult& a, const posix::DecodeResult& b) {
    return a.status == b.status && a.length == b.length &&
           (a.status != posix::DecodeStatus::key || same_event(a.event, b.event));
}

// The console's loop over the bytes as reads deliver them, all in time (no read waits out the
// lone-ESC delay while bytes are still to come): reads[i] bytes at the i-th read, each read also
// bounded by the room left in the buffer.
// Empty when the loop breaks a rule: a result of bytes that are not there, one that depends on bytes
// after it, more steps than the bytes allow.
inline std::optional<std::vector<InputEvent>> decode(std::span<const std::uint8_t> input,
                                                     const std::vector<std::size_t>& reads,
                                                     posix::KeyboardMode mode = posix::KeyboardMode::standard) {
    constexpr std::size_t kCapacity = 2 * posix::kMaxSequenceLength;
    std::uint8_t pending[kCapacity];
    std::size_t size = 0, fed = 0, read_index = 0, chunk_left = 0;
    const auto read_more = [&]() -> bool {
        if (chunk_left == 0) {
            chunk_left = read_index < reads.size() ? reads[read_index++] : input.size() - fed;
            if (chunk_left > input.size() - fed) chunk_left = input.size() - fed;
        }
        std::size_t n = chunk_left < kCapacity - size ? chunk_left : kCapacity - size;
        if (n == 0) return false;
        std::memcpy(pending + size, input.data() + fed, n);
        size += n;
        fed += n;
        chunk_left -= n;
        return true;
    };
    std::vector<InputEvent> events;
    std::size_t steps = 0;
    for (;;) {
        if (++steps > 2 * input.size() + 2) return std::nullopt;  // bounded by the bytes
        if (size == 0) {
            if (fed == input.size()) return events;
            if (!read_more()) return std::nullopt;
        }
        const std::span<const std::uint8_t> bytes(pending, size);
        posix::DecodeResult r = posix::decode(bytes, size == kCapacity, {mode});
        if (r.status == posix::DecodeStatus::need_more) {
            if (fed < input.size()) {
                if (!read_more()) return std::nullopt;
                continue;
            }
            r = posix::decode(bytes, true, {mode});
        }
        if (r.status == posix::DecodeStatus::need_more) return std::nullopt;
        if (r.length < 1 || r.length > size) return std::nullopt;
        // Only the bytes consumed decide the result.
        if (!same_result(r, posix::decode(bytes.first(r.length), true, {mode}))) return std::nullopt;
        if (r.status == posix::DecodeStatus::key) {
            if (r.event.kind != platform::kKeyEvent) return std::nullopt;
            events.push_back(r.event);
        }
        std::memmove(pending, pending + r.length, size - r.length);
        size -= r.length;
    }
}

// ---- The encoder ----

enum Mod : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

enum class Form { legacy, application, csi_u, modify_other_keys, kitty };
constexpr int kForms = 5;

inline posix::KeyboardMode mode_of(Form form) {
    switch (form) {
        case Form::modify_other_keys: return posix::KeyboardMode::modify_other_keys;
        case Form::kitty: return posix::KeyboardMode::keyboard_protocol;
        default: return posix::KeyboardMode::standard;
    }
}

// The keys of a US keyboard that the encoder presses.
enum class Group { printable, control, cursor, function, keypad, keypad_editing, no_code };

struct KeyDef {
    Group group;
    std::uint16_t vk;
    char plain = 0;    // printable: the character without Shift; control: its byte
    char shifted = 0;  // printable: with Shift
    int number = 0;    // cursor and function keys: the CSI number (0: a letter final instead)
    char final = 0;    // cursor and function keys: the final byte (SS3 or CSI); keypad: SS3 final
    int kitty = 0;     // the kitty protocol's code (control, keypad and modifier keys)
};

inline std::vector<KeyDef> build_keys() {
    std::vector<KeyDef> keys;
    for (int i = 0; i < 26; ++i)
        keys.push_back({Group::printable, vk::letter(static_cast<char>('A' + i)), static_cast<char>('a' + i),
                        static_cast<char>('A' + i)});
    const char* shifted_digits = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        keys.push_back({Group::printable, vk::digit(d), static_cast<char>('0' + d), shifted_digits[d]});
    const struct {
        std::uint16_t vk;
        char plain, shifted;
    } punctuation[] = {{vk::kOemSemicolon, ';', ':'}, {vk::kOemPlus, '=', '+'},   {vk::kOemComma, ',', '<'},
                       {vk::kOemMinus, '-', '_'},     {vk::kOemPeriod, '.', '>'}, {vk::kOemSlash, '/', '?'},
                       {vk::kOemGrave, '`', '~'},     {vk::kOemOpen, '[', '{'},   {vk::kOemBackslash, '\\', '|'},
                       {vk::kOemClose, ']', '}'},     {vk::kOemQuote, '\'', '"'}};
    for (const auto& p : punctuation) keys.push_back({Group::printable, p.vk, p.plain, p.shifted});
    keys.push_back({Group::printable, vk::kSpace, ' ', ' '});
    keys.push_back({Group::control, vk::kReturn, 0x0D, 0, 0, 0, 13});
    keys.push_back({Group::control, vk::kTab, 0x09, 0, 0, 0, 9});
    keys.push_back({Group::control, vk::kBack, 0x7F, 0, 0, 0, 127});
    keys.push_back({Group::control, vk::kEscape, 0x1B, 0, 0, 0, 27});
    const struct {
        std::uint16_t vk;
        int number;
        char final;
    } cursor[] = {{vk::kUp, 0, 'A'},   {vk::kDown, 0, 'B'},   {vk::kRight, 0, 'C'}, {vk::kLeft, 0, 'D'},
                  {vk::kHome, 0, 'H'}, {vk::kEnd, 0, 'F'},    {vk::kInsert, 2, '~'}, {vk::kDelete, 3, '~'},
                  {vk::kPrior, 5, '~'}, {vk::kNext, 6, '~'}};
    for (const auto& c : cursor) keys.push_back({Group::cursor, c.vk, 0, 0, c.number, c.final});
    const char ss3_finals[] = "PQRS";
    for (int f = 1; f <= 4; ++f) keys.push_back({Group::function, vk::function_key(f), 0, 0, 0, ss3_finals[f - 1]});
    const int tilde_numbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
    for (int f = 5; f <= 12; ++f) keys.push_back({Group::function, vk::function_key(f), 0, 0, tilde_numbers[f - 5], '~'});
    for (int d = 0; d < 10; ++d)
        keys.push_back({Group::keypad, vk::numpad(d), static_cast<char>('0' + d), 0, 0, static_cast<char>('p' + d),
                        57399 + d});
    const struct {
        std::uint16_t vk;
        char plain, final;
        int kitty;
    } keypad[] = {{vk::kDecimal, '.', 'n', 57409}, {vk::kDivide, '/', 'o', 57410}, {vk::kMultiply, '*', 'j', 57411},
                  {vk::kSubtract, '-', 'm', 57412}, {vk::kAdd, '+', 'k', 57413}};
    for (const auto& k : keypad) keys.push_back({Group::keypad, k.vk, k.plain, 0, 0, k.final, k.kitty});
    keys.push_back({Group::keypad, vk::kReturn, 0, 0, 0, 'M', 57414});  // keypad Enter
    // The keypad's editing keys (Num Lock off), which only the kitty protocol tells apart.
    const struct {
        std::uint16_t vk;
        int kitty;
    } keypad_editing[] = {{vk::kLeft, 57417},  {vk::kRight, 57418}, {vk::kUp, 57419},   {vk::kDown, 57420},
                          {vk::kPrior, 57421}, {vk::kNext, 57422},  {vk::kHome, 57423}, {vk::kEnd, 57424},
                          {vk::kInsert, 57425}, {vk::kDelete, 57426}};
    for (const auto& k : keypad_editing) keys.push_back({Group::keypad_editing, k.vk, 0, 0, 0, 0, k.kitty});
    // Keys without a code: the modifiers and lock keys alone, F13 and up, the keypad's 5 without
    // Num Lock and its separator, Print Screen, Pause, the menu key.
    for (const int kitty : {57441, 57442, 57443, 57447, 57448, 57449, 57358, 57359, 57360, 57361, 57362, 57363,
                            57376, 57387, 57427, 57416})
        keys.push_back({Group::no_code, 0, 0, 0, 0, 0, kitty});
    return keys;
}

inline const std::vector<KeyDef>& keys() {
    static const std::vector<KeyDef> table = build_keys();
    return table;
}

// The code that the key wait returns for a key with these modifiers (a letter without modifiers:
// the character typed), or -1: the rules of the key wait over the key table.
inline int code_of(std::uint16_t virtual_key, unsigned mods, std::uint8_t character) {
    for (const console::KeyRow& row : console::kbdtab) {
        if (row.key == -1) break;
        if (row.key != virtual_key) continue;
        if (mods & kAlt) return row.alt;
        if (mods & kCtrl) return row.ctrl;
        if (mods & kShift) return row.shift;
        if (virtual_key >= vk::kLetterA && virtual_key <= vk::kLetterZ) return character;
        return row.normal;
    }
    return -1;
}

inline int code_of(const InputEvent& event) {
    unsigned mods = 0;
    if (event.control_state & platform::kAltPressed) mods |= kAlt;
    if (event.control_state & platform::kCtrlPressed) mods |= kCtrl;
    if (event.control_state & platform::kShiftPressed) mods |= kShift;
    return event.key_down ? code_of(event.virtual_key, mods, event.character) : -1;
}

inline void csi(std::string& out, int number, unsigned mods, char final) {
    out += "\x1b[";
    if (number != 0 || mods != 0) out += std::to_string(number != 0 ? number : 1);
    // Appended piece by piece: GCC 12 at -O3 takes a literal + string for an overlapping copy
    // (-Wrestrict).
    if (mods != 0) {
        out += ';';
        out += std::to_string(1 + mods);
    }
    out += final;
}

// A control byte as Ctrl with a printable key gives it in the legacy forms, or 0 when none does.
inline char control_byte(const KeyDef& key, unsigned mods) {
    if (key.vk >= vk::kLetterA && key.vk <= vk::kLetterZ) return static_cast<char>(key.vk - vk::kLetterA + 1);
    if (mods & kShift) return 0;
    switch (key.plain) {
        case ' ': case '2': return 0x00;
        case '6': return 0x1E;
        case '-': return 0x1F;
        case '\\': return 0x1C;
        case ']': return 0x1D;
        default: return 0;
    }
}

struct Press {
    std::string bytes;  // empty: the key cannot be sent in this form
    int code = -1;      // what the key wait gives for it
    bool last_only = false;  // a lone ESC at the end: a following byte would join it
};

// The bytes of one key press in one form.
inline Press encode(const KeyDef& key, unsigned mods, Form form) {
    Press p;
    std::uint8_t character = 0;
    if (key.group == Group::printable && key.vk >= vk::kLetterA && key.vk <= vk::kLetterZ)
        character = static_cast<std::uint8_t>((mods & kShift) ? key.shifted : key.plain);
    p.code = key.group == Group::no_code ? -1 : code_of(key.vk, mods, character);
    std::string& out = p.bytes;
    const bool modern = form == Form::csi_u || form == Form::modify_other_keys;
    switch (key.group) {
        case Group::printable:
        case Group::control: {
            const int codepoint = key.group == Group::control ? key.kitty : static_cast<unsigned char>(key.plain);
            if (form == Form::kitty) {
                csi(out, codepoint, mods, 'u');
                break;
            }
            if (modern && (mods & (kCtrl | kAlt))) {
                if (form == Form::csi_u) {
                    csi(out, codepoint, mods, 'u');
                } else if (key.vk == vk::kBack && mods == kCtrl) {
                    out = "\x08";  // the one Ctrl key that modifyOtherKeys 2 leaves a byte
                } else {
                    out = "\x1b[27;";
                    out += std::to_string(1 + mods);
                    out += ';';
                    out += std::to_string(codepoint);
                    out += '~';
                }
                break;
            }
            // The legacy forms.
            char base = 0;
            if (key.group == Group::control) {
                if (key.vk == vk::kTab && (mods & kShift) && !(mods & (kCtrl | kAlt))) {
                    out = "\x1b[Z";
                    break;
                }
                if (mods & kCtrl) {  // Ctrl+Enter, Ctrl+Tab, Ctrl+Backspace: CSI u
                    csi(out, key.kitty, mods, 'u');
                    break;
                }
                base = key.plain;
            } else if (mods & kCtrl) {
                const char c = control_byte(key, mods);
                // Ctrl+H, Ctrl+I and Ctrl+M send the bytes of Backspace, Tab and Enter, Ctrl+2 and
                // Ctrl+Space the same 00: with the Alt prefix, whose codes differ, no terminal tells
                // them apart.
                if ((mods & kAlt) && (c == 0x08 || c == 0x09 || c == 0x0D || c == 0x00)) return {};
                if (c == 0 && !(key.plain == ' ' || key.plain == '2')) {
                    csi(out, codepoint, mods, 'u');
                    break;
                }
                base = c;
            } else {
                base = (mods & kShift) ? key.shifted : key.plain;
            }
            // ESC [ and ESC O begin sequences.
            if ((mods & kAlt) && (base == '[' || base == 'O')) return {};
            out = (mods & kAlt) ? std::string{'\x1b', base} : std::string(1, base);
            p.last_only = base == '\x1b';
            break;
        }
        case Group::cursor:
            if (key.number != 0) {
                csi(out, key.number, mods, '~');
            } else if (mods == 0 && form == Form::application) {
                out = std::string("\x1bO") + key.final;
            } else if (mods == 0 && form != Form::kitty && (key.vk == vk::kHome || key.vk == vk::kEnd)) {
                csi(out, key.vk == vk::kHome ? 1 : 4, 0, '~');
            } else {
                csi(out, 0, mods, key.final);
            }
            break;
        case Group::function:
            if (key.number != 0) {
                csi(out, key.number, mods, '~');
            } else if (form == Form::kitty && key.final == 'R') {
                csi(out, 13, mods, '~');  // kitty's F3: CSI R is the cursor position report
            } else if (mods == 0 && form != Form::kitty) {
                out = std::string("\x1bO") + key.final;
            } else {
                csi(out, 0, mods, key.final);
            }
            break;
        case Group::keypad:
            if (form == Form::kitty) {
                csi(out, key.kitty, mods, 'u');
            } else if (mods != 0) {
                return {};
            } else if (form == Form::application) {
                out = std::string("\x1bO") + key.final;
            } else if (key.plain != 0) {
                out = std::string(1, key.plain);  // the keypad types its character
                p.code = code_of(key.vk, 0, 0);
            } else {
                return {};  // keypad Enter sends 0a, which is Ctrl+J
            }
            break;
        case Group::keypad_editing:
        case Group::no_code:
            if (form != Form::kitty) return {};
            csi(out, key.kitty, mods, 'u');
            break;
    }
    return p;
}

// The codes that the key wait gives for decoded events, leaving out the events it passes over.
inline std::vector<int> codes_of(const std::vector<InputEvent>& events) {
    std::vector<int> codes;
    for (const InputEvent& event : events)
        if (const int code = code_of(event); code != -1) codes.push_back(code);
    return codes;
}

// Every way of cutting `size` bytes into two reads, one read of all, and one byte per read.
inline std::vector<std::vector<std::size_t>> splits(std::size_t size) {
    std::vector<std::vector<std::size_t>> all = {{}, std::vector<std::size_t>(size, 1)};
    for (std::size_t cut = 1; cut < size; ++cut) all.push_back({cut, size - cut});
    return all;
}

}  // namespace quadratic::testing
