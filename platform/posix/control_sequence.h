// The grammar of what a terminal sends: the byte classes, the parameters, the control sequences
// (CSI, SS3 and the Linux console's ESC [ [), and the terminal's identity, which decides what some
// of them mean.  Everything that reads the terminal's bytes takes them apart here, once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quadratic::platform::posix {

inline constexpr std::uint8_t kEsc = 0x1B;

// The longest sequence that is waited for: its first this many bytes are passed over and the rest
// read afresh.  No key sends anything near as long.
inline constexpr std::size_t kMaxSequenceLength = 64;

// The byte classes of a control sequence: ESC [, parameter bytes, intermediate bytes, a final.
constexpr bool is_parameter_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool is_intermediate_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool is_final_byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
// < = > ? before the parameters: the private forms (replies, mouse reports), which no key sends.
constexpr bool is_private_marker(std::uint8_t b) { return b >= 0x3C && b <= 0x3F; }

// Modifiers as the terminal's modifier parameter counts them: the parameter is 1 + this mask.
enum ModifierBit : std::uint8_t { kShiftBit = 1, kAltBit = 2, kCtrlBit = 4 };
inline constexpr unsigned kCapsLockBit = 64;
inline constexpr unsigned kModifierBits = kShiftBit | kAltBit | kCtrlBit;

// The mask of a modifier parameter "1 + mask"; absent (0) and 1 mean none.
constexpr std::uint32_t modifier_mask(std::uint32_t parameter) {
    return parameter > 1 ? parameter - 1 : 0;
}

// CSI parameters: numbers separated by ';', each with ':' sub-parameters.  Absent ones are 0.
struct Parameters {
    static constexpr std::size_t kCount = 4;
    static constexpr std::size_t kParts = 3;
    std::array<std::array<std::uint32_t, kParts>, kCount> value{};
    std::size_t count = 0;
    std::size_t current_part = 0;  // where the digits now go

    std::uint32_t at(std::size_t index, std::size_t part = 0) const {
        return index < count ? value[index][part] : 0;
    }

    // Takes a digit, ':' or ';'; false for the other parameter bytes (< = > ?), which no key uses.
    // Numbers stop growing past 2^24 and parameters past kCount are dropped.
    bool add(std::uint8_t b);
};

// The three forms of sequence; a table row names the forms that it serves.
enum Form : std::uint8_t {
    kCsi = 1,           // ESC [ parameters intermediates final
    kSs3 = 2,           // ESC O, an optional modifier number, final
    kLinuxConsole = 4,  // ESC [ [ final: the Linux console's F1..F5
};

// A sequence taken apart.  The modifiers of every form are parameter 1, as CSI has them.
struct Sequence {
    Form form = kCsi;
    Parameters parameters;
    bool private_form = false;  // a parameter byte among < = > ?: replies and mouse reports
    std::uint8_t marker = 0;    // the first byte when it is one of < = > ?
    bool intermediate = false;
    std::uint8_t intermediate_byte = 0;  // the last one
    std::uint8_t final = 0;
    std::size_t length = 0;  // from the ESC to the final byte
};

enum class Parse : std::uint8_t {
    sequence,         // complete, in `sequence`
    need_more,        // a beginning: read more, or parse again with final set
    broken,           // no sequence of any form: the first `length` bytes are dropped
    too_long,         // gone on past kMaxSequenceLength: its first bytes are dropped
    introducer_only,  // ESC and the introducer with no sequence after them
};
struct Parsed {
    Parse status = Parse::need_more;
    std::size_t length = 0;
    Sequence sequence{};
};

// Takes apart the sequence at the front of `bytes`, which begin ESC [ or ESC O.  `final`: no more
// bytes follow in time.  The result depends only on the bytes that it takes.
Parsed parse_sequence(std::span<const std::uint8_t> bytes, bool final);

// Whether `bytes` begin a reply: ESC [ with '?' or '>' first, which no key sends.
bool begins_reply(std::span<const std::uint8_t> bytes);

// Whether a byte goes on a reply whose start was dropped (parameter and intermediate bytes), ends
// it (a final byte, dropped too), or is no part of it.
enum class ReplyTail : std::uint8_t { goes_on, ends, not_part };
constexpr ReplyTail reply_tail(std::uint8_t byte) {
    if (is_parameter_byte(byte) || is_intermediate_byte(byte)) return ReplyTail::goes_on;
    if (is_final_byte(byte)) return ReplyTail::ends;
    return ReplyTail::not_part;
}

// The terminal that sends the bytes.  Most forms mean one key everywhere; where terminals differ,
// the bytes are read as the terminal that sent them means them.
enum class Terminal : std::uint8_t {
    unknown,        // nothing says: the forms of every family are read (kEveryFamily)
    xterm,          // secondary attributes 41
    rxvt,           // 85 (rxvt-unicode), or TERM rxvt*
    vte,            // 65: GNOME Terminal, sakura, xfce4-terminal
    konsole,        // type 1, version 115
    qtermwidget,    // type 0, version 115: qterminal and cool-retro-term, on konsole's widget
    mlterm,         // 24, or TERM mlterm*
    screen,         // 83, or TERM screen*: passes on the bytes of the terminal it runs in
    tmux,           // 84, or TERM tmux*: sends its own forms, xterm's
    kitty,          // TERM xterm-kitty (its answer, type 1, says no more than a VT220 would)
    foot,           // TERM foot*
    alacritty,      // TERM alacritty*
    st,             // TERM st*: it answers only the primary attributes
    linux_console,  // TERM linux: it answers only the primary attributes
    eterm,          // TERM Eterm: it answers no attributes
};

// The families of forms whose meaning depends on the terminal.
enum Family : std::uint8_t {
    kRxvtFunctionKeys = 1,  // Shift+F3..F10 as the VT220's F13..F20 (CSI 25 ~ .. CSI 34 ~)
    kStEditing = 2,         // editing keys as editing functions (CSI 4 h Insert, CSI P Delete)
    kMltermKeypad = 4,      // Ctrl with a keypad digit as CSI control byte ; modifiers u
    kXtermMenu = 8,         // the Menu key as CSI 29 ~
    kWidgetBackspace = 32,  // 7f as Ctrl+Backspace (and 08 as Backspace)
    kEtermKeypad = 64,      // SS3 p..y and n as the keypad with Num Lock off
    kEveryFamily = kRxvtFunctionKeys | kStEditing | kMltermKeypad,
};

// The families that a terminal's bytes are read in: its own, or, for a terminal that nothing names
// (and screen, which passes on another terminal's bytes), every family but those whose bytes mean
// another key in most terminals: xterm's Menu key (rxvt's Shift+F6), the widget's Ctrl+Backspace
// (Backspace) and Eterm's keypad (the application keypad's digits).
std::uint8_t families_of(Terminal terminal);

// What the secondary device attributes said: CSI > type ; version ; ... c.
struct SecondaryAttributes {
    bool answered = false;
    std::uint32_t type = 0;
    std::uint32_t version = 0;
};

// The terminal's identity: from its secondary attributes where they name it, else from TERM (which
// a terminal that answers nothing, or only as a generic VT, leaves to say).
Terminal identify_terminal(const SecondaryAttributes& attributes, std::string_view term);

}  // namespace quadratic::platform::posix
