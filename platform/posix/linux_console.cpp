#include "platform/posix/linux_console.h"

#include <cstddef>
#include <cstring>

#ifdef __linux__
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/tiocl.h>
#include <sys/ioctl.h>
#endif

// What the kernel's default keymap sends, and what the shift state tells apart:
//   - the cursor, editing and function keys send one sequence whatever Shift, Ctrl and Alt are
//     held (Ctrl+Left and Left are ESC [ D), but Shift+F1 and Shift+F2 send F11's and F12's;
//   - Shift+Tab sends Tab's 09, Shift+Enter and Ctrl+Enter Enter's 0D, Ctrl+Backspace 08 (Ctrl+H's;
//     Backspace itself sends 7F), Ctrl+8 and Ctrl+/ the 7F of Backspace, Ctrl+Tab nothing;
//   - the keypad sends its plain character with Shift, Ctrl and Alt (with Alt its digits compose a
//     character, sent when Alt goes up), where the main row sends another byte or none;
//   - a letter, a digit or a punctuation key with Alt comes as ESC and its character.
// Each rule below reads one of these; everything else stays as the decoder made it.  AltGr is not
// read: it types the characters of other layouts, whose keys the bytes do not name.

namespace quadratic::platform::posix {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint32_t kModifierBits = kShiftPressed | kCtrlPressed | kAltPressed;

// The console's modifiers as the control-key state of a key event.
std::uint32_t held_modifiers(unsigned shift_state) {
    std::uint32_t held = 0;
    if (shift_state & (kConsoleShift | kConsoleShiftLeft | kConsoleShiftRight))
        held |= kShiftPressed;
    if (shift_state & (kConsoleCtrl | kConsoleCtrlLeft)) {
        held |= kLeftCtrlPressed;
    } else if (shift_state & kConsoleCtrlRight) {
        held |= kRightCtrlPressed;
    }
    if (shift_state & kConsoleAlt) held |= kLeftAltPressed;
    return held;
}

void make_key(InputEvent& event, std::uint16_t virtual_key, std::uint32_t modifiers) {
    event.virtual_key = virtual_key;
    event.control_state = (event.control_state & ~kModifierBits) | modifiers;
}

// The keypad key that types `byte`, or 0.
std::uint16_t keypad_key(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return vk::numpad(byte - '0');
    switch (byte) {
        case '*': return vk::kMultiply;
        case '+': return vk::kAdd;
        case '-': return vk::kSubtract;
        case '.': return vk::kDecimal;
        case '/': return vk::kDivide;
        default: return 0;
    }
}

// With Num Lock on, Shift makes a keypad digit or point the key that it is with Num Lock off, and
// is not reported with it, as the Windows console does (Shift+keypad 5 is Clear).
std::uint16_t unlocked_keypad_key(std::uint16_t keypad) {
    constexpr std::uint16_t kUnlocked[] = {vk::kInsert, vk::kEnd,   vk::kDown,  vk::kNext,
                                           vk::kLeft,   vk::kClear, vk::kRight, vk::kHome,
                                           vk::kUp,     vk::kPrior};
    if (keypad == vk::kDecimal) return vk::kDelete;
    if (keypad >= vk::kNumpad0 && keypad <= vk::numpad(9)) return kUnlocked[keypad - vk::kNumpad0];
    return 0;
}

// Whether the main row types `byte` with exactly the modifiers `held`: its digits, '-', '.' and
// '/' with none, '*' and '+' with Shift alone.  Any other state types it on the keypad.
bool main_row_types(std::uint8_t byte, std::uint32_t held) {
    const bool shifted = byte == '*' || byte == '+';
    return held == (shifted ? kShiftPressed : 0);
}

// One printable byte: the keypad's character where the main row would not have typed it, a letter
// with Shift (Caps Lock sends the small letter then).  Other keys' Shift, Ctrl and Alt show in
// their bytes already.
void printable(std::uint8_t byte, std::uint32_t held, InputEvent& event) {
    if (const std::uint16_t keypad = keypad_key(byte); keypad != 0 && !main_row_types(byte, held)) {
        const std::uint16_t unlocked = unlocked_keypad_key(keypad);
        if (unlocked != 0 && (held & kShiftPressed) != 0) {
            make_key(event, unlocked, held & ~kShiftPressed);
        } else {
            make_key(event, keypad, held);
        }
        return;
    }
    if (event.virtual_key >= vk::kLetterA && event.virtual_key <= vk::kLetterZ)
        event.control_state |= held & kShiftPressed;
}

// Whether a key of the keyboard sends the control byte without Ctrl: Backspace (DEL, or what the
// keymap gives it), Tab, Enter, Esc.  Every other control byte needs Ctrl.
bool sent_without_ctrl(std::uint8_t byte, std::uint8_t backspace) {
    return byte == backspace || byte == 0x09 || byte == 0x0D || byte == kEsc || byte == kDel;
}

// One control byte, or DEL.
bool control(std::uint8_t byte, std::uint32_t held, std::uint8_t backspace, InputEvent& event) {
    const bool ctrl = (held & kCtrlPressed) != 0;
    // Without Ctrl, only a composed character sends the others.
    if (!ctrl && !sent_without_ctrl(byte, backspace)) return false;
    if (ctrl && byte == 0x09) {
        // Ctrl+Tab sends nothing: 09 with Ctrl is Ctrl+I.
        make_key(event, vk::letter('I'), held);
    } else if (ctrl && byte == kDel) {
        // Ctrl+Backspace sends 08: DEL with Ctrl is Ctrl+8 or Ctrl+/, neither of which has a code.
        make_key(event, vk::digit(8), held);
    } else {
        event.control_state |= held;
    }
    return true;
}

// A sequence (the cursor, editing and function keys): the modifiers it does not carry.  With Shift
// the keymap sends F11 and F12 for F1 and F2 (and for F11 and F12 themselves, which the bytes
// cannot tell apart: Shift+F11 and Shift+F12 read as Shift+F1 and Shift+F2).
void sequence(std::uint32_t held, InputEvent& event) {
    const bool plain = (event.control_state & kModifierBits) == 0;
    const bool shift = (held & kShiftPressed) != 0;
    if (plain && shift && event.virtual_key == vk::function_key(11)) {
        event.virtual_key = vk::function_key(1);
    } else if (plain && shift && event.virtual_key == vk::function_key(12)) {
        event.virtual_key = vk::function_key(2);
    }
    event.control_state |= held;
}

}  // namespace

bool with_console_state(std::span<const std::uint8_t> bytes, const ConsoleKeyboard& console,
                        InputEvent& event) {
    if (bytes.empty() || event.kind != kKeyEvent) return true;
    const std::uint32_t held = held_modifiers(console.shift_state);
    const std::uint8_t first = bytes[0];
    if (bytes.size() == 1) {
        if (first < 0x20 || first == kDel) return control(first, held, console.backspace, event);
        if (first < 0x80) printable(first, held, event);
        return true;
    }
    // ESC and a character is Alt with the key that types it, all in the bytes; a character beyond
    // ASCII is typed on another layout.  Sequences are the keys that the keymap sends unmodified.
    if (first == kEsc && (bytes[1] == '[' || bytes[1] == 'O') && bytes.size() > 2)
        sequence(held, event);
    return true;
}

#ifdef __linux__
bool console_key_state(int fd, std::span<const std::uint8_t> bytes, InputEvent& event) {
    // A virtual console answers KDGKBTYPE; a terminal emulator's pseudo-terminal does not.
    char keyboard = 0;
    if (ioctl(fd, KDGKBTYPE, &keyboard) != 0) return true;
    char state[1] = {TIOCL_GETSHIFTSTATE};
    if (ioctl(fd, TIOCLINUX, state) != 0) return true;
    ConsoleKeyboard console;
    console.shift_state = static_cast<unsigned char>(state[0]);
    // Backspace's entry in the keymap's plain table: a character (type 0 or, for letters, 11).
    constexpr unsigned char kBackspaceKeycode = 14;
    kbentry entry{K_NORMTAB, kBackspaceKeycode, 0};
    if (ioctl(fd, KDGKBENT, &entry) == 0) {
        const unsigned type = entry.kb_value >> 8;
        if (type == KT_LATIN || type == KT_LETTER)
            console.backspace = static_cast<std::uint8_t>(entry.kb_value & 0xFF);
    }
    return with_console_state(bytes, console, event);
}
#else
bool console_key_state(int, std::span<const std::uint8_t>, InputEvent&) { return true; }
#endif

}  // namespace quadratic::platform::posix
