// Key presses as terminals send them, and the console's decode loop over bytes as reads deliver
// them: the key decoder's fuzz harness and its table tests check with these that bytes decode back
// to the keys that were pressed.  The encoder is written from the terminals' forms that tests/keys/
// holds (the legacy forms in normal and application mode, CSI u, xterm's modifyOtherKeys, the kitty
// keyboard protocol, rxvt's, the Linux console's, the VT220's function keys and konsole's), apart
// from the decoder; the code that a press must give comes from the key wait's rules over the key
// table.  Modifiers are the terminal's mask, kShiftBit, kAltBit and kCtrlBit (its parameter is
// 1 + the mask); the console's state bits are kShiftPressed and its kin.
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
#include "platform/posix/control_sequence.h"
#include "platform/posix/key_decode.h"

namespace quadratic::testing {

namespace posix = platform::posix;
namespace vk = platform::vk;
using platform::InputEvent;
using posix::kAltBit;
using posix::kCtrlBit;
using posix::kShiftBit;

inline bool same_event(const InputEvent& a, const InputEvent& b) {
    return a.kind == b.kind && a.key_down == b.key_down && a.virtual_key == b.virtual_key &&
           a.control_state == b.control_state && a.character == b.character;
}

inline bool same_result(const posix::DecodeResult& a, const posix::DecodeResult& b) {
    return a.status == b.status && a.length == b.length &&
           (a.status != posix::DecodeStatus::key || same_event(a.event, b.event)) &&
           (a.status != posix::DecodeStatus::reply || a.reply.answer == b.reply.answer);
}

// The console's loop over the bytes as reads deliver them, all in time (no read waits out the
// lone-ESC delay while bytes are still to come): reads[i] bytes at the i-th read, each read also
// bounded by the room left in the buffer.  Replies are dropped, and the rest of one cut short up to
// its final byte as it comes.
// Empty when the loop breaks a rule: a result of bytes that are not there, one that depends on
// bytes after it, more steps than the bytes allow.
inline std::optional<std::vector<InputEvent>> decode(std::span<const std::uint8_t> input,
                                                     const std::vector<std::size_t>& reads,
                                                     posix::Reading reading = {}) {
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
    bool discarding = false;  // the rest of a reply cut short
    const auto drop = [&](std::size_t n) {
        std::memmove(pending, pending + n, size - n);
        size -= n;
    };
    for (;;) {
        if (++steps > 2 * input.size() + 2) return std::nullopt;  // bounded by the bytes
        if (size == 0) {
            if (fed == input.size()) return events;
            if (!read_more()) return std::nullopt;
        }
        if (discarding) {
            const posix::ReplyTail tail = posix::reply_tail(pending[0]);
            discarding = tail == posix::ReplyTail::goes_on;
            if (tail != posix::ReplyTail::not_part) drop(1);
            continue;
        }
        const std::span<const std::uint8_t> bytes(pending, size);
        posix::DecodeResult r = posix::decode(bytes, size == kCapacity, reading);
        if (r.status == posix::DecodeStatus::need_more) {
            if (fed < input.size()) {
                if (!read_more()) return std::nullopt;
                continue;
            }
            r = posix::decode(bytes, true, reading);
        }
        if (r.status == posix::DecodeStatus::need_more) return std::nullopt;
        if (r.length < 1 || r.length > size) return std::nullopt;
        // Only the bytes consumed decide the result.
        if (!same_result(r, posix::decode(bytes.first(r.length), true, reading)))
            return std::nullopt;
        if (r.status == posix::DecodeStatus::key) {
            if (r.event.kind != platform::kKeyEvent) return std::nullopt;
            events.push_back(r.event);
        }
        discarding = r.status == posix::DecodeStatus::reply &&
                     r.reply.answer == posix::Answer::cut_short;
        drop(r.length);
    }
}

// ---- The encoder ----

enum class Form {
    legacy,             // xterm's default modes (VTE's, kitty's before the protocol, ...)
    application,        // the same in the application cursor and keypad modes
    csi_u,              // CSI code ; modifiers u for the keys with Ctrl or Alt
    modify_other_keys,  // xterm's modifyOtherKeys 2
    kitty,              // the kitty keyboard protocol with flags 1+8
    rxvt,               // CSI n ^ $ @, CSI a..d, SS3 a..d, Shift+F3..F10 as F13..F20, Alt as an
                        // ESC before a sequence, the application keypad
    linux_console,      // ESC [ [ A..E for F1..F5, Shift+F3..F10 as rxvt has them, no other
                        // modifier on a key that sends a sequence
    vt220,              // F1..F4 as CSI 11 ~ .. CSI 14 ~, Home and End as CSI 1 ~ and CSI 4 ~
    konsole,            // konsole and qterminal: Backspace as 08, modified F1..F4 as SS3 m P
};
constexpr int kForms = 9;

// How the console reads the bytes of a form: in its keyboard mode; the forms of one terminal as
// that terminal, the others as a terminal that nothing names.
inline posix::Reading reading_of(Form form) {
    using posix::KeyboardMode;
    using posix::Terminal;
    switch (form) {
        case Form::modify_other_keys: return {KeyboardMode::modify_other_keys, Terminal::unknown};
        case Form::kitty: return {KeyboardMode::keyboard_protocol, Terminal::unknown};
        case Form::rxvt: return {KeyboardMode::standard, Terminal::rxvt};
        case Form::linux_console: return {KeyboardMode::standard, Terminal::linux_console};
        case Form::konsole: return {KeyboardMode::standard, Terminal::konsole};
        default: return {KeyboardMode::standard, Terminal::unknown};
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
        keys.push_back({Group::printable, vk::letter(static_cast<char>('A' + i)),
                        static_cast<char>('a' + i), static_cast<char>('A' + i)});
    const char* shifted_digits = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        keys.push_back(
            {Group::printable, vk::digit(d), static_cast<char>('0' + d), shifted_digits[d]});
    const struct {
        std::uint16_t vk;
        char plain, shifted;
    } punctuation[] = {
        {vk::kOemSemicolon, ';', ':'}, {vk::kOemPlus, '=', '+'},   {vk::kOemComma, ',', '<'},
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
    } cursor[] = {{vk::kUp, 0, 'A'},     {vk::kDown, 0, 'B'},   {vk::kRight, 0, 'C'},
                  {vk::kLeft, 0, 'D'},   {vk::kHome, 0, 'H'},   {vk::kEnd, 0, 'F'},
                  {vk::kInsert, 2, '~'}, {vk::kDelete, 3, '~'}, {vk::kPrior, 5, '~'},
                  {vk::kNext, 6, '~'}};
    for (const auto& c : cursor) keys.push_back({Group::cursor, c.vk, 0, 0, c.number, c.final});
    const char ss3_finals[] = "PQRS";
    for (int f = 1; f <= 4; ++f)
        keys.push_back({Group::function, vk::function_key(f), 0, 0, 0, ss3_finals[f - 1]});
    const int tilde_numbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
    for (int f = 5; f <= 12; ++f)
        keys.push_back({Group::function, vk::function_key(f), 0, 0, tilde_numbers[f - 5], '~'});
    for (int d = 0; d < 10; ++d)
        keys.push_back({Group::keypad, vk::numpad(d), static_cast<char>('0' + d), 0, 0,
                        static_cast<char>('p' + d), 57399 + d});
    const struct {
        std::uint16_t vk;
        char plain, final;
        int kitty;
    } keypad[] = {{vk::kDecimal, '.', 'n', 57409},
                  {vk::kDivide, '/', 'o', 57410},
                  {vk::kMultiply, '*', 'j', 57411},
                  {vk::kSubtract, '-', 'm', 57412},
                  {vk::kAdd, '+', 'k', 57413}};
    for (const auto& k : keypad)
        keys.push_back({Group::keypad, k.vk, k.plain, 0, 0, k.final, k.kitty});
    keys.push_back({Group::keypad, vk::kReturn, 0, 0, 0, 'M', 57414});  // keypad Enter
    // The keypad's editing keys (Num Lock off), which only the kitty protocol tells apart.
    const struct {
        std::uint16_t vk;
        int kitty;
    } keypad_editing[] = {{vk::kLeft, 57417},  {vk::kRight, 57418}, {vk::kUp, 57419},
                          {vk::kDown, 57420},  {vk::kPrior, 57421}, {vk::kNext, 57422},
                          {vk::kHome, 57423},  {vk::kEnd, 57424},   {vk::kInsert, 57425},
                          {vk::kDelete, 57426}};
    for (const auto& k : keypad_editing)
        keys.push_back({Group::keypad_editing, k.vk, 0, 0, 0, 0, k.kitty});
    // Keys without a code: the modifiers and lock keys alone, F13 and up, the keypad's 5 without
    // Num Lock and its separator, Print Screen, Pause, the menu key.
    for (const int kitty : {57441, 57442, 57443, 57447, 57448, 57449, 57358, 57359, 57360, 57361,
                            57362, 57363, 57376, 57387, 57427, 57416})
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
        if (mods & kAltBit) return row.alt;
        if (mods & kCtrlBit) return row.ctrl;
        if (mods & kShiftBit) return row.shift;
        if (virtual_key >= vk::kLetterA && virtual_key <= vk::kLetterZ) return character;
        return row.normal;
    }
    return -1;
}

inline int code_of(const InputEvent& event) {
    unsigned mods = 0;
    if (event.control_state & platform::kAltPressed) mods |= kAltBit;
    if (event.control_state & platform::kCtrlPressed) mods |= kCtrlBit;
    if (event.control_state & platform::kShiftPressed) mods |= kShiftBit;
    return event.key_down ? code_of(event.virtual_key, mods, event.character) : -1;
}

// CSI number ; 1 + mods final; the modifier parameter only with modifiers, unless `explicit_mods`
// (a parameter of 1 is no modifier).
inline void csi(std::string& out, int number, unsigned mods, char final,
                bool explicit_mods = false) {
    out += "\x1b[";
    const bool with_mods = mods != 0 || explicit_mods;
    if (number != 0 || with_mods) out += std::to_string(number != 0 ? number : 1);
    // Appended piece by piece: GCC 12 at -O3 takes a literal + string for an overlapping copy
    // (-Wrestrict).
    if (with_mods) {
        out += ';';
        out += std::to_string(1 + mods);
    }
    out += final;
}

// A control byte as Ctrl with a printable key gives it in the legacy forms, or 0 when none does.
inline char control_byte(const KeyDef& key, unsigned mods) {
    if (key.vk >= vk::kLetterA && key.vk <= vk::kLetterZ)
        return static_cast<char>(key.vk - vk::kLetterA + 1);
    if (mods & kShiftBit) return 0;
    switch (key.plain) {
        case ' ':
        case '2': return 0x00;
        case '6': return 0x1E;
        case '-': return 0x1F;
        case '\\': return 0x1C;
        case ']': return 0x1D;
        default: return 0;
    }
}

struct Press {
    std::string bytes;       // empty: the key cannot be sent in this form
    int code = -1;           // what the key wait gives for it
    bool last_only = false;  // a lone ESC at the end: a following byte would join it
    // The bytes name this key with these modifiers, not another key whose code is the same (Ctrl+H
    // is Backspace's 08, the keypad in the default modes types digits).
    bool exact = true;
};

// What one form does with a press: the form, and whether it spells every modifier out (the
// parameter 1 where a sequence has none; under modifyOtherKeys Shift and Ctrl+Backspace as
// CSI 27 sequences of the key's own code; rxvt's Shift function keys as CSI n $).
struct Encoding {
    Form form;
    bool explicit_mods;
};

inline bool rxvt_family(Form form) { return form == Form::rxvt || form == Form::linux_console; }

// The byte of a control key (Enter, Tab, Backspace, Esc) in the legacy forms; none where it sends
// a sequence (written to `p`) or nothing.
inline std::optional<char> control_key_byte(Press& p, const KeyDef& key, unsigned mods, Form form) {
    if (key.vk == vk::kTab && (mods & kShiftBit) && !(mods & (kCtrlBit | kAltBit))) {
        if (form != Form::linux_console) p.bytes = "\x1b[Z";
        return std::nullopt;
    }
    const bool konsole_backspace = key.vk == vk::kBack && form == Form::konsole;
    if (mods & kCtrlBit) {  // Ctrl+Enter, Ctrl+Tab, Ctrl+Backspace: CSI u
        // (konsole's Ctrl+Backspace is 7f, Backspace's byte elsewhere)
        if (!rxvt_family(form) && !konsole_backspace) csi(p.bytes, key.kitty, mods, 'u');
        return std::nullopt;
    }
    p.exact = !(mods & kShiftBit);  // Shift changes none of these bytes
    return konsole_backspace ? '\x08' : key.plain;
}

// The byte of a printable key with Ctrl in the legacy forms; none where it sends a sequence
// (written to `p`) or nothing.
inline std::optional<char> control_printable_byte(Press& p, const KeyDef& key, unsigned mods,
                                                  Form form) {
    const char c = control_byte(key, mods);
    // Ctrl+H, Ctrl+I and Ctrl+M send the bytes of Backspace, Tab and Enter, Ctrl+2 the 00 of
    // Ctrl+Space: with the Alt prefix, whose codes differ, no terminal tells them apart.
    const bool shared = c == 0x08 || c == 0x09 || c == 0x0D || key.plain == '2';
    if ((mods & kAltBit) && shared) return std::nullopt;
    // 1f is Ctrl+- where rxvt's forms are read; konsole sends it for Ctrl+7 and Ctrl+/, and
    // nothing for Ctrl+-.
    if (c == 0x1F && form == Form::konsole) return std::nullopt;
    if (c == 0 && !(key.plain == ' ' || key.plain == '2')) {
        if (!rxvt_family(form)) csi(p.bytes, static_cast<unsigned char>(key.plain), mods, 'u');
        return std::nullopt;
    }
    p.exact = !(mods & kShiftBit) && !shared;
    return c;
}

// Printable and control keys as a terminal without a keyboard mode sends them: the character, a
// control byte for Ctrl, an ESC before it for Alt; CSI u where no byte tells the key (not in rxvt
// or the Linux console, which send the plain key's bytes).
inline void encode_legacy_typing(Press& p, const KeyDef& key, unsigned mods, Form form) {
    std::optional<char> byte;
    if (key.group == Group::control) {
        byte = control_key_byte(p, key, mods, form);
    } else if (mods & kCtrlBit) {
        byte = control_printable_byte(p, key, mods, form);
    } else {
        byte = (mods & kShiftBit) ? key.shifted : key.plain;
        p.exact = !((mods & kShiftBit) && key.shifted == key.plain);  // Shift+Space is a space
    }
    if (!byte) return;
    const char base = *byte;
    p.bytes = (mods & kAltBit) ? std::string{'\x1b', base} : std::string(1, base);
    // A following byte would join a lone ESC, and ESC [ and ESC O, which begin sequences.
    p.last_only = base == '\x1b' || ((mods & kAltBit) && (base == '[' || base == 'O'));
}

// Printable and control keys in every form.
inline void encode_typing(Press& p, const KeyDef& key, unsigned mods, Encoding e) {
    std::string& out = p.bytes;
    const int codepoint = key.group == Group::control ? key.kitty
                                                      : static_cast<unsigned char>(key.plain);
    if (e.form == Form::kitty) {
        csi(out, codepoint, mods, 'u', e.explicit_mods);
        return;
    }
    const bool modern = e.form == Form::csi_u || e.form == Form::modify_other_keys;
    if (e.form == Form::modify_other_keys && e.explicit_mods && mods != 0) {
        out = "\x1b[27;" + std::to_string(1 + mods) + ";" + std::to_string(codepoint) + "~";
        return;
    }
    if (modern && (mods & (kCtrlBit | kAltBit))) {
        if (e.form == Form::csi_u) {
            csi(out, codepoint, mods, 'u');
        } else if (key.vk == vk::kBack && mods == kCtrlBit) {
            out = "\x08";  // the one Ctrl key that modifyOtherKeys 2 leaves a byte
        } else {
            out = "\x1b[27;" + std::to_string(1 + mods) + ";" + std::to_string(codepoint) + "~";
        }
        return;
    }
    // xterm's modifyOtherKeys 2 sends Shift with a letter as the capital's code, Shift with Enter,
    // Esc and Backspace as their own.
    const bool letter = key.vk >= vk::kLetterA && key.vk <= vk::kLetterZ;
    const bool shifted_apart = letter || (key.group == Group::control && key.vk != vk::kTab);
    if (e.form == Form::modify_other_keys && mods == kShiftBit && shifted_apart) {
        const int shifted = letter ? static_cast<unsigned char>(key.shifted) : codepoint;
        out = "\x1b[27;2;" + std::to_string(shifted) + "~";
        return;
    }
    encode_legacy_typing(p, key, mods, e.form);
}

// An Alt press as rxvt sends it: an ESC before the bytes of the press without Alt, when those are
// a sequence.
inline void with_escape_prefix(Press& p, const Press& without_alt) {
    if (without_alt.bytes.size() < 2 || without_alt.bytes[0] != '\x1b' || !without_alt.exact)
        return;
    p.bytes = "\x1b" + without_alt.bytes;
}

// rxvt's editing keys: Home and End are 7 and 8; CSI n ~, ^ with Ctrl, $ with Shift, @ with both.
inline void rxvt_numbered(std::string& out, int number, unsigned mods) {
    const char finals[] = {'~', '$', '^', '@'};  // by Shift 1 + Ctrl 2
    const int index = ((mods & kShiftBit) ? 1 : 0) + ((mods & kCtrlBit) ? 2 : 0);
    out = "\x1b[" + std::to_string(number) + finals[index];
}

// The cursor and editing keys in the Linux console, which sends them with modifiers as without.
inline void encode_linux_cursor(Press& p, const KeyDef& key, unsigned mods) {
    if (mods != 0) return;
    if (key.number != 0)
        csi(p.bytes, key.number, 0, '~');
    else if (key.vk == vk::kHome || key.vk == vk::kEnd)
        csi(p.bytes, key.vk == vk::kHome ? 1 : 4, 0, '~');
    else
        csi(p.bytes, 0, 0, key.final);
}

// The cursor and editing keys in rxvt (modifiers other than Alt); spelt out, its cursor keys as
// its application mode sends them and Home and End by the VT220's numbers.
inline void encode_rxvt_cursor(Press& p, const KeyDef& key, unsigned mods, Encoding e) {
    std::string& out = p.bytes;
    if (e.form == Form::linux_console) {
        encode_linux_cursor(p, key, mods);
        return;
    }
    if (key.number != 0 || key.vk == vk::kHome || key.vk == vk::kEnd) {
        const bool home = key.vk == vk::kHome;
        const int home_end = e.explicit_mods ? (home ? 1 : 4) : (home ? 7 : 8);
        rxvt_numbered(out, key.number != 0 ? key.number : home_end, mods);
        return;
    }
    // rxvt's Shift and Ctrl cursor keys: CSI a..d and SS3 a..d.
    const char lower = static_cast<char>(key.final + 0x20);
    if (mods == 0) out = std::string(e.explicit_mods ? "\x1bO" : "\x1b[") + key.final;
    if (mods == kShiftBit) out = std::string("\x1b[") + lower;
    if (mods == kCtrlBit) out = std::string("\x1bO") + lower;
}

inline void encode_cursor(Press& p, const KeyDef& key, unsigned mods, Encoding e) {
    std::string& out = p.bytes;
    if (rxvt_family(e.form)) {
        encode_rxvt_cursor(p, key, mods, e);
        return;
    }
    if (key.number != 0) {
        csi(out, key.number, mods, '~', e.explicit_mods);
    } else if (e.form == Form::vt220 && (key.vk == vk::kHome || key.vk == vk::kEnd)) {
        csi(out, key.vk == vk::kHome ? 1 : 4, mods, '~', e.explicit_mods);
    } else if (mods == 0 && !e.explicit_mods && e.form == Form::application) {
        out = std::string("\x1bO") + key.final;
    } else if (mods == 0 && !e.explicit_mods && e.form != Form::kitty &&
               (key.vk == vk::kHome || key.vk == vk::kEnd)) {
        csi(out, key.vk == vk::kHome ? 1 : 4, 0, '~');
    } else {
        csi(out, 0, mods, key.final, e.explicit_mods);
    }
}

inline int function_number(const KeyDef& key) {
    return key.number != 0 ? key.number : 11 + (key.final - 'P');  // F1..F4: the VT220's 11..14
}

// rxvt and the Linux console number Shift+F3..F10 as the VT220's F13..F20 (Shift+F1 and Shift+F2
// would be F11 and F12): 0 where a key has no such number.
inline int shifted_function_number(const KeyDef& key) {
    const int f = key.vk - vk::kF1 + 1;
    const int numbers[] = {0, 0, 25, 26, 28, 29, 31, 32, 33, 34};
    return f >= 1 && f <= 10 ? numbers[f - 1] : 0;
}

inline void encode_rxvt_function(Press& p, const KeyDef& key, unsigned mods, Encoding e) {
    std::string& out = p.bytes;
    const int f = key.vk - vk::kF1 + 1;
    const int shifted = shifted_function_number(key);
    if (e.form == Form::linux_console) {
        if (mods == 0 && f <= 5)
            out = std::string("\x1b[[") + static_cast<char>('A' + f - 1);
        else if (mods == 0)
            csi(out, function_number(key), 0, '~');
        else if (mods == kShiftBit && shifted != 0)
            csi(out, shifted, 0, '~');
        return;
    }
    if (!(mods & kShiftBit) || f >= 11 || e.explicit_mods) {
        rxvt_numbered(out, function_number(key), mods);
    } else if (shifted != 0) {
        out = "\x1b[" + std::to_string(shifted) + ((mods & kCtrlBit) ? '^' : '~');
    }
}

inline void encode_function(Press& p, const KeyDef& key, unsigned mods, Encoding e) {
    std::string& out = p.bytes;
    const bool ss3_key = key.number == 0;  // F1..F4
    if (rxvt_family(e.form)) {
        encode_rxvt_function(p, key, mods, e);
    } else if (!ss3_key) {
        csi(out, key.number, mods, '~', e.explicit_mods);
    } else if (e.form == Form::vt220) {
        csi(out, function_number(key), mods, '~', e.explicit_mods);
    } else if (e.form == Form::konsole && mods != 0) {
        out = "\x1bO" + std::to_string(1 + mods) + key.final;
    } else if (e.form == Form::kitty && key.final == 'R') {
        csi(out, 13, mods, '~',
            e.explicit_mods);  // kitty's F3: CSI R is the cursor position report
    } else if (mods == 0 && !e.explicit_mods && e.form != Form::kitty) {
        out = std::string("\x1bO") + key.final;
    } else {
        csi(out, 0, mods, key.final, e.explicit_mods);
    }
}

inline void encode_keypad(Press& p, const KeyDef& key, unsigned mods, Encoding e) {
    std::string& out = p.bytes;
    if (e.form == Form::kitty) {
        csi(out, key.kitty, mods, 'u', e.explicit_mods);
    } else if (mods != 0) {
        return;
    } else if (e.form == Form::application || e.form == Form::rxvt) {
        out = std::string("\x1bO") + key.final;
    } else if (key.plain != 0) {
        out = std::string(1, key.plain);  // the keypad types its character
        p.code = code_of(key.vk, 0, 0);
        p.exact = false;
    }
    // Keypad Enter sends 0a, which is Ctrl+J, in the default modes.
}

// The bytes of one key press in one form; `explicit_mods` writes the modifier parameter 1 where a
// sequence has none.
inline Press encode(const KeyDef& key, unsigned mods, Form form, bool explicit_mods = false) {
    Press p;
    std::uint8_t character = 0;
    if (key.group == Group::printable && key.vk >= vk::kLetterA && key.vk <= vk::kLetterZ)
        character = static_cast<std::uint8_t>((mods & kShiftBit) ? key.shifted : key.plain);
    p.code = key.group == Group::no_code ? -1 : code_of(key.vk, mods, character);
    const Encoding e{form, explicit_mods};
    if (form == Form::rxvt && (mods & kAltBit)) {
        // An ESC before the sequence of the key without Alt; keys that send a byte take the ESC
        // before it as every form does.
        with_escape_prefix(p, encode(key, mods & ~unsigned{kAltBit}, form, explicit_mods));
        const bool typing = key.group == Group::printable || key.group == Group::control;
        if (!p.bytes.empty() || !typing) return p.bytes.empty() ? Press{} : p;
    }
    switch (key.group) {
        case Group::printable:
        case Group::control: encode_typing(p, key, mods, e); break;
        case Group::cursor: encode_cursor(p, key, mods, e); break;
        case Group::function: encode_function(p, key, mods, e); break;
        case Group::keypad: encode_keypad(p, key, mods, e); break;
        case Group::keypad_editing:
        case Group::no_code:
            if (form == Form::kitty) csi(p.bytes, key.kitty, mods, 'u', explicit_mods);
            break;
    }
    return p.bytes.empty() ? Press{} : p;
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
