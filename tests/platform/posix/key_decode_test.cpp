// The terminal key decoder: bytes in, console key events out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/getch.h"
#include "console/kbdtab.h"
#include "platform/posix/control_sequence.h"
#include "platform/posix/key_decode.h"
#include "tests/support/fixture_rows.h"
#include "tests/support/key_encoder.h"

namespace quadratic::platform::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::from_hex;
using testing::rows_of;

// A `std::string` keeps its NUL bytes on the way through the view, while a bare literal ends at
// its first NUL. So Ctrl+Space has to be passed as `std::string(1, '\0')`. Bytes from 0x80 up come
// out right even where `char` is signed, since the conversion to `uint8_t` is modulo 256.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string hex(const Bytes& bytes) {
    std::ostringstream out;
    // `int{b}` makes the stream print a number, because a `uint8_t` would go out as a character.
    // The added zero keeps two digits per byte: 0x1B gives "1b " and 0x08 gives "08 ", the
    // notation that `from_hex` reads.
    for (std::uint8_t b : bytes) out << std::hex << (b < 16 ? "0" : "") << int{b} << ' ';
    return out.str();
}

// The events of the bytes through the console's decode loop (tests/support/key_encoder.h) in one
// read; the same must come out when they arrive one by one.
std::vector<InputEvent> decode_all(const Bytes& input, Reading reading = {}) {
    const auto whole = testing::decode(input, {}, reading);
    const auto single = testing::decode(input, std::vector<std::size_t>(input.size(), 1), reading);
    EXPECT_TRUE(whole.has_value() && single.has_value()) << "the decode loop fails: " << hex(input);
    if (!whole || !single) return {};
    EXPECT_EQ(whole->size(), single->size()) << hex(input);
    for (std::size_t i = 0; i < std::min(whole->size(), single->size()); ++i)
        EXPECT_TRUE(testing::same_event((*whole)[i], (*single)[i])) << hex(input) << " event " << i;
    return *whole;
}

// The console's state bits for a modifier mask.
std::uint32_t state_of(unsigned mask) {
    return (mask & kShiftBit ? kShiftPressed : 0u) | (mask & kAltBit ? kLeftAltPressed : 0u) |
           (mask & kCtrlBit ? kLeftCtrlPressed : 0u);
}
constexpr std::uint32_t kModifierStates = kAltPressed | kCtrlPressed | kShiftPressed;

// Decodes one press of the encoder that names its key, expecting exactly that key with exactly its
// modifiers; false when the form cannot send the press so.
bool decodes_to_itself(const testing::KeyDef& key, unsigned mask, testing::Form form,
                       bool spelt_out) {
    const testing::Press press = testing::encode(key, mask, form, spelt_out);
    if (press.bytes.empty() || !press.exact) return false;
    const Bytes input = bytes_of(press.bytes);
    const std::vector<InputEvent> events = decode_all(input, testing::reading_of(form));
    EXPECT_EQ(events.size(), 1u) << hex(input);
    if (events.size() != 1) return false;
    const InputEvent& ev = events[0];
    EXPECT_EQ(ev.kind, kKeyEvent);
    EXPECT_TRUE(ev.key_down);
    EXPECT_EQ(ev.virtual_key, key.vk) << hex(input);
    EXPECT_EQ(ev.control_state & kModifierStates, state_of(mask)) << hex(input);
    // The character that letters pass on.
    const bool letter = key.vk >= vk::kLetterA && key.vk <= vk::kLetterZ;
    if (letter && !(mask & kCtrlBit)) {
        EXPECT_EQ(ev.character, mask & kShiftBit ? key.vk : key.vk + 0x20) << hex(input);
    }
    return true;
}

// Every key of the table in every state, in every form of the encoder (tests/support/key_encoder.h)
// and with every modifier spelt out: bytes that name the key decode to it with exactly its
// modifiers, and each state of each key is sent so by some form.
TEST(KeyDecode, EveryKeyOfTheTableDecodesInEveryStateATerminalCanSend) {
    for (std::size_t row = 0; row < console::kKeyRows; ++row) {
        const auto code = static_cast<std::uint16_t>(console::kbdtab[row].key);
        SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << code);
        unsigned states_seen = 0;
        for (const testing::KeyDef& key : testing::keys()) {
            if (key.vk != code || key.group == testing::Group::no_code) continue;
            for (unsigned mask = 0; mask < 8; ++mask)
                for (int form = 0; form < testing::kForms; ++form)
                    for (const bool spelt_out : {false, true})
                        if (decodes_to_itself(key, mask, static_cast<testing::Form>(form),
                                              spelt_out))
                            states_seen |= 1u << mask;
        }
        EXPECT_EQ(states_seen, 0xFFu);
    }
}

// The kbdtab value of each key that the event stream makes, as the key wait sees it.
std::vector<int> values_of(const std::vector<InputEvent>& events) {
    std::vector<int> values;
    // Keeps one value per event, including the negative ones of keys without a code, so positions
    // in the result match positions in the event list. Callers that want only real codes have to
    // filter, as `codes_of` does.
    for (const InputEvent& e : events) values.push_back(console::key_value(e));
    return values;
}

TEST(KeyDecode, MeasuredTmuxBytesGiveTheKeysThatWereSent) {
    const std::string path = std::string(QUADRATIC_KEY_FIXTURES) + "/tmux-bytes.tsv";
    std::ifstream file(path);
    ASSERT_TRUE(file) << "no fixture at " << path;

    // kbdtab values by tmux key name; a key that sent nothing is an empty list.
    const std::map<std::string, std::vector<int>> expected = {
        {"a", {'a'}},          {"q", {'q'}},         {"z", {'z'}},          {"A", {'A'}},
        {"Q", {'Q'}},          {"0", {'0'}},         {"1", {'1'}},          {"2", {'2'}},
        {"6", {'6'}},          {"9", {'9'}},         {"!", {'!'}},          {"@", {'@'}},
        {"^", {'^'}},          {";", {';'}},         {":", {':'}},          {"'", {'\''}},
        {"\"", {'"'}},         {",", {','}},         {".", {'.'}},          {"/", {'/'}},
        {"?", {'?'}},          {"-", {'-'}},         {"_", {'_'}},          {"=", {'='}},
        {"+", {'+'}},          {"[", {'['}},         {"]", {']'}},          {"{", {'{'}},
        {"}", {'}'}},          {"\\", {'\\'}},       {"|", {'|'}},          {"`", {'`'}},
        {"~", {'~'}},          {"Space", {0x20}},    {"Enter", {0x0D}},     {"Escape", {0x1B}},
        {"Tab", {0x09}},       {"BTab", {0x10F}},    {"BSpace", {0x08}},    {"C-a", {0x01}},
        {"C-c", {0x03}},       {"C-h", {0x08}},      {"C-i", {0x09}},       {"C-j", {0x0A}},
        {"C-m", {0x0D}},       {"C-z", {0x1A}},      {"C-Space", {0x103}},  {"C-2", {0x103}},
        {"C-6", {0x1E}},       {"C-_", {0x1F}},      {"C-\\", {0x1C}},      {"C-]", {0x1D}},
        {"C-[", {0x1B}},       {"M-a", {0x11E}},     {"M-x", {0x12D}},      {"M-Q", {0x110}},
        {"M-1", {0x178}},      {"M-Enter", {0x1A6}}, {"M-Space", {0x20}},   {"M-BSpace", {0x10E}},
        {"M-Escape", {0x101}}, {"M-Tab", {0x1A5}},   {"F1", {0x13B}},       {"F2", {0x13C}},
        {"F3", {0x13D}},       {"F4", {0x13E}},      {"F5", {0x13F}},       {"F6", {0x140}},
        {"F7", {0x141}},       {"F8", {0x142}},      {"F9", {0x143}},       {"F10", {0x144}},
        {"F11", {0x185}},      {"F12", {0x186}},     {"S-F1", {0x154}},     {"C-F1", {0x15E}},
        {"M-F1", {0x168}},     {"S-F5", {0x158}},    {"C-F12", {0x18A}},    {"Up", {0x148}},
        {"Down", {0x150}},     {"Left", {0x14B}},    {"Right", {0x14D}},    {"Home", {0x147}},
        {"End", {0x14F}},      {"PageUp", {0x149}},  {"PageDown", {0x151}}, {"IC", {0x152}},
        {"DC", {0x153}},       {"S-Up", {0x148}},    {"C-Up", {0x18D}},     {"M-Up", {0x198}},
        {"C-S-Up", {0x18D}},   {"S-Home", {0x147}},  {"C-End", {0x175}},    {"M-PageUp", {0x199}},
        {"C-DC", {0x193}},     {"S-IC", {0x152}},    {"KP0", {'0'}},        {"KP1", {'1'}},
        {"KP5", {'5'}},        {"KP7", {'7'}},       {"KP9", {'9'}},        {"KP*", {'*'}},
        {"KP+", {'+'}},        {"KP-", {'-'}},       {"KP.", {'.'}},        {"KP/", {'/'}},
    };
    // Keys that depend on the configuration: tmux sends them only with extended keys, or types the
    // unknown name "S-Tab" as text; the keypad Enter is Ctrl+J until application mode.
    const auto expected_for = [&](const std::string& config, const std::string& mode,
                                  const std::string& name) -> std::vector<int> {
        const bool extended = config == "ext-always" || config == "ext-on";
        if (name == "C-Enter") return extended ? std::vector<int>{0x0A} : std::vector<int>{};
        if (name == "C-BSpace") return extended ? std::vector<int>{0x7F} : std::vector<int>{};
        if (name == "C-Tab") return extended ? std::vector<int>{0x194} : std::vector<int>{};
        if (name == "S-Tab")
            return extended ? std::vector<int>{0x10F} : std::vector<int>{'S', '-', 'T', 'a', 'b'};
        if (name == "KPEnter") return {mode == "app" ? 0x0D : 0x0A};
        return expected.at(name);
    };

    std::string line;
    std::getline(file, line);  // the header
    int checked = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string config, mode, name, bytes;
        std::getline(fields, config, '\t');
        std::getline(fields, mode, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, bytes);
        SCOPED_TRACE(config + " " + mode + " " + name + ": " + bytes);
        ASSERT_TRUE(name == "KPEnter" || name == "C-Enter" || name == "C-BSpace" ||
                    name == "C-Tab" || name == "S-Tab" || expected.count(name))
            << "a key name without an expectation";
        EXPECT_EQ(values_of(decode_all(from_hex(bytes))), expected_for(config, mode, name));
        ++checked;
    }
    EXPECT_EQ(checked, 904);
}

// What the probe reports for the key wait's result of the bytes: its first code, and the second
// of an extended key ("0 72"); "-" when no key of them has a code, so that the wait goes on.
std::string codes_of(const Bytes& bytes, Reading reading) {
    for (const int value : values_of(decode_all(bytes, reading))) {
        if (value < 0) continue;
        if (value >= 0x100) return "0 " + std::to_string(value - 0x100);
        return std::to_string(value);
    }
    return "-";
}

// The names are those in the fixtures' mode column. An unknown one gives `nullopt`, which the
// caller reports instead of decoding under a wrong mode.
std::optional<KeyboardMode> mode_named(const std::string& name) {
    if (name == "standard") return KeyboardMode::standard;
    if (name == "modify_other_keys") return KeyboardMode::modify_other_keys;
    if (name == "keyboard_protocol") return KeyboardMode::keyboard_protocol;
    return std::nullopt;
}

// The code of a key beyond the table that sends these bytes too: Alt with the main row's * and +
// (Alt+Shift+8, Alt+Shift+=) is ESC * and ESC +, as Alt with the keypad's; and a character of
// U+0080..U+00FF (typed under another layout, or pasted) is the UTF-8 that terminals with an
// eight-bit Meta (xterm's default, passed on by screen and tmux) send for Alt with a key.
std::optional<std::string> beyond_the_table(const std::string& hex_text) {
    if (hex_text == "1b 2a") return "0 127";
    if (hex_text == "1b 2b") return "0 131";
    const Bytes b = from_hex(hex_text);
    // Two-byte UTF-8 for U+0080 to U+00FF. For "c3 a9", (0x03 << 6) | 0x29 is 0xE9, so the result
    // is "233", in the same decimal notation that `codes_of` returns.
    if (b.size() == 2 && (b[0] == 0xC2 || b[0] == 0xC3) && b[1] >= 0x80 && b[1] <= 0xBF)
        return std::to_string(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
    return std::nullopt;
}

// The terminal of each fixture, as the console finds it: from the secondary attributes that it was
// measured to give, and the TERM that it sets.
Terminal terminal_of_fixture(const std::string& name) {
    const struct {
        const char* fixture;
        SecondaryAttributes attributes;
        const char* term;
    } rows[] = {
        {"xterm", {true, 41, 379}, "xterm"},
        {"xterm-configured", {true, 41, 379}, "xterm"},
        {"kitty", {true, 1, 4000}, "xterm-kitty"},
        {"kitty-pushed", {true, 1, 4000}, "xterm-kitty"},
        {"rxvt-unicode", {true, 85, 95}, "rxvt-unicode-256color"},
        {"st", {}, "st-256color"},
        {"mlterm", {true, 24, 279}, "mlterm"},
        {"alacritty", {true, 0, 1101}, "alacritty"},
        {"sakura", {true, 65, 7000}, "xterm-256color"},
        {"qterminal", {true, 0, 115}, "xterm-256color"},
        {"screen", {true, 83, 40900}, "screen"},
        {"tmux", {true, 84, 0}, "screen"},
        {"konsole", {true, 1, 115}, "xterm"},
        {"gnome-terminal", {true, 65, 7006}, "xterm-256color"},
        {"xfce4-terminal", {true, 65, 7006}, "xterm-256color"},
        {"zutty", {true, 64, 0}, "xterm-256color"},
        {"cool-retro-term", {true, 0, 115}, "xterm"},
        {"Eterm", {}, "Eterm"},
    };
    for (const auto& row : rows)
        if (name == row.fixture) return identify_terminal(row.attributes, row.term);
    ADD_FAILURE() << "no identity for the fixture " << name;
    return Terminal::unknown;
}

// tests/keys/x11/TERMINAL.tsv holds the bytes that each terminal sent for every key of the
// real-terminal key table, under the keyboard mode that the key wait asked for.  A key whose bytes
// no key with another code sends, in any terminal under the same mode, must give exactly its own
// codes; one that sends nothing must give none; one whose bytes keys with other codes share may
// give the codes of any of them (the fixtures show that no reader can tell them apart).  A key
// counts as reachable in a terminal when that terminal sends it apart from every key with another
// code.
TEST(KeyDecode, MeasuredTerminalBytesGiveEveryKeyThatTheyTellApart) {
    std::map<std::string, std::string> code_of;  // key name -> the key table's codes
    for (const auto& row : rows_of(QUADRATIC_TERMINAL_KEYS)) code_of[row.at(2)] = row.at(4);
    ASSERT_EQ(code_of.size(), 367u);

    std::set<std::filesystem::path> fixtures;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUADRATIC_KEY_FIXTURES) + "/x11"))
        if (entry.path().extension() == ".tsv") fixtures.insert(entry.path());
    ASSERT_GE(fixtures.size(), 10u);
    // The decoder does not know the terminal, only the mode: bytes that any terminal sends for
    // keys with different codes under the same mode cannot be told apart.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> codes_sending;
    for (const auto& path : fixtures) {
        for (const auto& row : rows_of(path)) {
            ASSERT_EQ(row.size(), 4u) << path;
            ASSERT_TRUE(code_of.count(row[2])) << path << ": no such key: " << row[2];
            if (row[3] != "-") codes_sending[{row[1], row[3]}].insert(code_of[row[2]]);
        }
    }
    // Keys beyond the table with the same bytes.
    for (auto& [form, codes] : codes_sending)
        if (const auto code = beyond_the_table(form.second)) codes.insert(*code);
    // Keys that the key wait is known to read as another terminal means their bytes, with the code
    // they give (the real-terminal runs' record): exactly that code, until the reading is mended.
    std::map<std::pair<std::string, std::string>, std::string> misread;
    const std::string keys_file = QUADRATIC_TERMINAL_KEYS;
    for (const auto& row :
         rows_of(keys_file.substr(0, keys_file.rfind('/')) + "/known-misreads.tsv"))
        misread[{row.at(0), row.at(1)}] = row.at(2);
    const std::set<std::string> nothing = {"-"};
    const auto allowed_codes = [&](const std::string& mode,
                                   const std::string& hex_text) -> const std::set<std::string>& {
        return hex_text == "-" ? nothing : codes_sending[{mode, hex_text}];
    };
    for (const auto& path : fixtures) {
        const std::string terminal = path.stem().string();
        const Terminal identity = terminal_of_fixture(terminal);
        const auto rows = rows_of(path);
        EXPECT_EQ(rows.size(), code_of.size())
            << terminal << ": a key is missing or measured twice";
        // Whether a key can reach the program as itself is the terminal's own matter: it sends
        // something, and no key with another code sends the same bytes there.
        std::map<std::string, std::set<std::string>> codes_here;
        for (const auto& row : rows) codes_here[row[3]].insert(code_of[row[2]]);
        int reachable = 0, reached = 0;
        for (const auto& row : rows) {
            const std::string& name = row[2];
            const std::string& hex_text = row[3];
            const auto mode = mode_named(row[1]);
            ASSERT_TRUE(mode) << "no such mode: " << row[1];
            const std::string got = codes_of(from_hex(hex_text), {*mode, identity});
            const std::set<std::string>& allowed = allowed_codes(row[1], hex_text);
            const std::string want = code_of[name];
            if (const auto record = misread.find({terminal, name}); record != misread.end()) {
                EXPECT_EQ(got, record->second)
                    << terminal << " " << name << " [" << hex_text
                    << "]: not the code on record in known-misreads.tsv (remove its row if " << got
                    << " is right)";
            } else if (allowed == std::set<std::string>{want}) {
                EXPECT_EQ(got, want) << terminal << " " << name << " [" << hex_text << "]";
            } else {
                EXPECT_TRUE(allowed.count(got))
                    << terminal << " " << name << " [" << hex_text << "] gives " << got
                    << ", no key that sends these bytes";
            }
            const bool beyond = beyond_the_table(hex_text).has_value();
            if ((hex_text == "-" ? want == "-" : codes_here[hex_text].size() == 1) && !beyond) {
                ++reachable;
                reached += got == want;
                // Right only where another terminal sends these bytes for a key with that code.
                if (got != want)
                    std::printf("  %s %s [%s] gives %s, not its own %s\n", terminal.c_str(),
                                name.c_str(), hex_text.c_str(), got.c_str(), want.c_str());
            }
        }
        std::printf(
            "%s: %d of the %d keys that the terminal sends apart (of %zu) reach the program "
            "as themselves\n",
            terminal.c_str(), reached, reachable, rows.size());
    }
}

// The expected fields of one event. `down` comes last with a default, so the tables below name it
// only for a key release.
struct Event {
    std::uint16_t vk;
    std::uint32_t state;
    std::uint8_t character;
    bool down = true;
};

// One labelled case: the bytes and the complete list of events they must give. An empty list means
// that the bytes are consumed without a key. `bytes` is a `std::string` so that it can hold a NUL.
struct Vector {
    const char* what;
    std::string bytes;
    std::vector<Event> events;
};

void expect_events(const std::vector<Vector>& vectors) {
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.what);
        const Bytes input = bytes_of(v.bytes);
        const std::vector<InputEvent> got = decode_all(input);
        // A wrong number of events leaves the function, so the remaining cases of the same call
        // are not run. The label from `SCOPED_TRACE` tells which case it was.
        ASSERT_EQ(got.size(), v.events.size()) << hex(input);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].virtual_key, v.events[i].vk) << hex(input) << " event " << i;
            // Unlike the table test, this compares the whole control state, so a stray Caps Lock
            // bit or a right-hand modifier fails the case.
            EXPECT_EQ(got[i].control_state, v.events[i].state) << hex(input) << " event " << i;
            EXPECT_EQ(got[i].character, v.events[i].character) << hex(input) << " event " << i;
            EXPECT_EQ(got[i].key_down, v.events[i].down) << hex(input) << " event " << i;
        }
    }
}

TEST(KeyDecode, LoneEscWaitsForTheDelayThenIsTheEscKey) {
    const Bytes esc = {0x1B};
    EXPECT_EQ(decode(esc, false).status, DecodeStatus::need_more);
    const DecodeResult after_delay = decode(esc, true);
    ASSERT_EQ(after_delay.status, DecodeStatus::key);
    EXPECT_EQ(after_delay.length, 1u);
    EXPECT_EQ(after_delay.event.virtual_key, vk::kEscape);
    EXPECT_EQ(after_delay.event.control_state, 0u);
    EXPECT_EQ(decode(Bytes{}, true).status, DecodeStatus::need_more);  // nothing to decode
}

TEST(KeyDecode, EscPrefixIsAltAndIntroducersAloneAreAltKeys) {
    expect_events({
        {"Alt+a",
         "\x1b"
         "a",
         {{vk::letter('A'), kLeftAltPressed, 'a'}}},
        {"Alt+Shift+a",
         "\x1b"
         "A",
         {{vk::letter('A'), kLeftAltPressed | kShiftPressed, 'A'}}},
        {"Alt+Ctrl+a", "\x1b\x01", {{vk::letter('A'), kLeftAltPressed | kLeftCtrlPressed, 0x01}}},
        {"Alt+Enter", "\x1b\r", {{vk::kReturn, kLeftAltPressed, 0x0D}}},
        {"Alt+Esc", "\x1b\x1b", {{vk::kEscape, kLeftAltPressed, 0x1B}}},
        {"Alt+Esc then a key",
         "\x1b\x1bq",
         {{vk::kEscape, kLeftAltPressed, 0x1B}, {vk::letter('Q'), 0, 'q'}}},
        {"rxvt Alt+Up", "\x1b\x1b[A", {{vk::kUp, kLeftAltPressed, 0}}},
        {"rxvt Alt+F1", "\x1b\x1bOP", {{vk::function_key(1), kLeftAltPressed, 0}}},
        {"an ESC before Home and End in their final forms",
         "\x1b\x1b[H\x1b\x1bOH\x1b\x1b[F\x1b\x1bOF",
         {{vk::kHome, kLeftAltPressed, 0},
          {vk::kHome, kLeftAltPressed, 0},
          {vk::kEnd, kLeftAltPressed, 0},
          {vk::kEnd, kLeftAltPressed, 0}}},
        {"Alt+[ alone", "\x1b[", {{vk::kOemOpen, kLeftAltPressed, '['}}},
        {"Alt+Shift+O alone", "\x1bO", {{vk::letter('O'), kLeftAltPressed | kShiftPressed, 'O'}}},
        {"Alt+[ before Enter",
         "\x1b[\r",
         {{vk::kOemOpen, kLeftAltPressed, '['}, {vk::kReturn, 0, 0x0D}}},
        {"Alt+Esc before Alt+[",
         "\x1b\x1b[",
         {{vk::kEscape, kLeftAltPressed, 0x1B}, {vk::kOemOpen, 0, '['}}},
        {"Alt+Shift+O before Enter",
         "\x1bO\r",
         {{vk::letter('O'), kLeftAltPressed | kShiftPressed, 'O'}, {vk::kReturn, 0, 0x0D}}},
        {"Alt+Space", "\x1b ", {{vk::kSpace, kLeftAltPressed, ' '}}},
        {"Alt+Ctrl+Space",
         std::string("\x1b\0", 2),
         {{vk::kSpace, kLeftAltPressed | kLeftCtrlPressed, 0}}},
    });
}

TEST(KeyDecode, ControlBytesAreTheKeysThatSendThem) {
    expect_events({
        {"Ctrl+Space", std::string(1, '\0'), {{vk::kSpace, kLeftCtrlPressed, 0}}},
        {"Ctrl+C", "\x03", {{vk::letter('C'), kLeftCtrlPressed, 0x03}}},
        {"Backspace as BS", "\x08", {{vk::kBack, 0, 0x08}}},
        {"Backspace as DEL", "\x7f", {{vk::kBack, 0, 0x08}}},
        {"Tab", "\t", {{vk::kTab, 0, 0x09}}},
        {"Ctrl+J", "\n", {{vk::letter('J'), kLeftCtrlPressed, 0x0A}}},
        {"Enter", "\r", {{vk::kReturn, 0, 0x0D}}},
        {"Ctrl+S and Ctrl+Q",
         "\x13\x11",
         {{vk::letter('S'), kLeftCtrlPressed, 0x13}, {vk::letter('Q'), kLeftCtrlPressed, 0x11}}},
        {"Ctrl+Z", "\x1a", {{vk::letter('Z'), kLeftCtrlPressed, 0x1A}}},
        {"Ctrl+\\ ] 6 -",
         "\x1c\x1d\x1e\x1f",
         {{vk::kOemBackslash, kLeftCtrlPressed, 0x1C},
          {vk::kOemClose, kLeftCtrlPressed, 0x1D},
          {vk::digit(6), kLeftCtrlPressed, 0x1E},
          {vk::kOemMinus, kLeftCtrlPressed, 0x1F}}},
        {"typed ahead",
         "q1!",
         {{vk::letter('Q'), 0, 'q'}, {vk::digit(1), 0, '1'}, {vk::digit(1), kShiftPressed, '!'}}},
    });
}

TEST(KeyDecode, KittyAndModifyOtherKeysFormsNameKeysWithStateAndEventType) {
    expect_events({
        {"Ctrl+Enter", "\x1b[13;5u", {{vk::kReturn, kLeftCtrlPressed, 0x0A}}},
        {"Ctrl+Enter, modifyOtherKeys", "\x1b[27;5;13~", {{vk::kReturn, kLeftCtrlPressed, 0x0A}}},
        {"Shift+a", "\x1b[97;2u", {{vk::letter('A'), kShiftPressed, 'A'}}},
        {"Shift+1", "\x1b[49;2u", {{vk::digit(1), kShiftPressed, '!'}}},
        {"a with Caps Lock", "\x1b[97;65u", {{vk::letter('A'), kCapsLockOn, 'A'}}},
        {"Shift+a with Caps Lock",
         "\x1b[97;66u",
         {{vk::letter('A'), kShiftPressed | kCapsLockOn, 'a'}}},
        {"release of a", "\x1b[97;1:3u", {{vk::letter('A'), 0, 'a', false}}},
        {"repeat of a", "\x1b[97;1:2u", {{vk::letter('A'), 0, 'a'}}},
        {"release of Up", "\x1b[1;1:3A", {{vk::kUp, 0, 0, false}}},
        {"Shift alone", "\x1b[57441;2u", {{vk::kShift, kShiftPressed, 0}}},
        {"keypad 7", "\x1b[57406u", {{vk::numpad(7), 0, '7'}}},
        {"keypad Enter", "\x1b[57414u", {{vk::kReturn, 0, 0x0D}}},
        {"shifted and base keys after the code",
         "\x1b[97:65:97;2u",
         {{vk::letter('A'), kShiftPressed, 'A'}}},
        {"text after the modifiers", "\x1b[97;1;97u", {{vk::letter('A'), 0, 'a'}}},
        {"e acute", "\x1b[233u", {{vk::letter('A'), 0, 0xE9}}},
        {"Ctrl with e acute", "\x1b[233;5u", {}},
        {"a private-use key without a row", "\x1b[57428u", {}},
    });
}

// The code that the key wait makes of bytes decoded under a keyboard mode; -1: passed over.
std::vector<int> codes_under(KeyboardMode mode, std::string_view text) {
    return values_of(decode_all(bytes_of(text), {mode}));
}

TEST(KeyDecode, TheModeAskedForSettlesBytesThatTheDefaultModesShare) {
    using enum KeyboardMode;
    // Backspace sends 7f everywhere; Ctrl+H sends 08 in the default modes and a sequence under
    // modifyOtherKeys 2, where 08 is left to Ctrl+Backspace.
    EXPECT_EQ(codes_under(standard, "\x08\x7f"), (std::vector<int>{8, 8}));
    // 104 is 'h', so the last sequence is Ctrl+H and gives 8, the same code as Backspace. The byte
    // 08 changes from 8 to 127 compared with the standard mode above.
    EXPECT_EQ(codes_under(modify_other_keys, "\x08\x7f\x1b[27;5;104~"),
              (std::vector<int>{127, 8, 8}));
    EXPECT_EQ(codes_under(keyboard_protocol, "\x1b[127;5u\x1b[127u\x1b[104;5u"),
              (std::vector<int>{127, 8, 8}));
    // 1f is Ctrl+- in the default modes (see docs/keys.md); the extended modes tell Ctrl+7 and
    // Ctrl+/ (no code) from Ctrl+- and Ctrl+_ (31).
    for (KeyboardMode mode : {standard, modify_other_keys, keyboard_protocol})
        EXPECT_EQ(codes_under(mode, "\x1f"), (std::vector<int>{31}));
    // The code points are 55 '7', 47 '/' and 45 '-'. Parameter 6 adds Shift to Ctrl, which makes
    // the last one Ctrl+_.
    EXPECT_EQ(codes_under(keyboard_protocol, "\x1b[55;5u\x1b[47;5u\x1b[45;5u\x1b[45;6u"),
              (std::vector<int>{-1, -1, 31, 31}));
    EXPECT_EQ(codes_under(modify_other_keys, "\x1b[27;5;55~\x1b[27;5;47~\x1b[27;5;45~"),
              (std::vector<int>{-1, -1, 31}));
    // Under flag 8 the modifier and lock keys report their presses: all passed over, and the key
    // that follows carries the modifier.
    EXPECT_EQ(codes_under(keyboard_protocol,
                          "\x1b[57441;2u\x1b[57442;5u\x1b[57443;3u\x1b[57447;2u\x1b[57448;5u"
                          "\x1b[57358u\x1b[57360;129u\x1b[97;5u"),
              (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, 1}));
    // Ctrl+\ is a key, not the break byte, once the terminal sends it as a sequence.
    EXPECT_EQ(codes_under(keyboard_protocol, "\x1b[92;5u\x1b[52;5u"), (std::vector<int>{28, -1}));
}

// Characters up to U+00FF arrive as one byte, so C3 A9 gives 0xE9, and larger ones become a single
// '?' instead of one event per byte. The 'q' after a broken sequence shows where decoding resumes:
// the bad bytes are dropped, but the ASCII byte that cut them short is kept.
TEST(KeyDecode, CharactersBeyondAsciiArriveWholeAsOneByteCharacters) {
    expect_events({
        {"U+00E9", "\xc3\xa9", {{vk::letter('A'), 0, 0xE9}}},
        {"U+00E0", "\xc3\xa0", {{vk::letter('A'), 0, 0xE0}}},
        {"U+0080", "\xc2\x80", {{vk::letter('A'), 0, 0x80}}},
        {"U+20AC", "\xe2\x82\xac", {{vk::letter('A'), 0, '?'}}},
        {"U+1F600", "\xf0\x9f\x98\x80", {{vk::letter('A'), 0, '?'}}},
        {"lone continuation byte", "\x80q", {{vk::letter('Q'), 0, 'q'}}},
        {"invalid lead byte", "\xff\xc0\xc1\xf5q", {{vk::letter('Q'), 0, 'q'}}},
        {"cut short by an ASCII byte", "\xc3q", {{vk::letter('Q'), 0, 'q'}}},
        {"cut short at the end", "\xe2\x82", {}},
        {"overlong", "\xe0\x80\xafq", {{vk::letter('Q'), 0, 'q'}}},
        {"surrogate", "\xed\xa0\x80q", {{vk::letter('Q'), 0, 'q'}}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80q", {{vk::letter('Q'), 0, 'q'}}},
        {"Alt with a character beyond ASCII", "\x1b\xc3\xa9q", {{vk::letter('Q'), 0, 'q'}}},
    });
}

// The 'q' at the end shows that exactly the sequence was consumed. If only ESC "[" of "[99~" were
// dropped, the digits would arrive as typed keys, and if too much were dropped, 'q' would be
// missing. A control byte or ESC inside a sequence ends it and is then decoded itself.
TEST(KeyDecode, UnknownAndBrokenSequencesArePassedOverWhole) {
    expect_events({
        {"unknown number", "\x1b[99~q", {{vk::letter('Q'), 0, 'q'}}},
        {"unknown final", "\x1b[1;5Yq", {{vk::letter('Q'), 0, 'q'}}},
        {"unknown SS3 final", "\x1bOzq", {{vk::letter('Q'), 0, 'q'}}},
        {"no number", "\x1b[~q", {{vk::letter('Q'), 0, 'q'}}},
        {"private reply", "\x1b[?1;2cq", {{vk::letter('Q'), 0, 'q'}}},
        {"kitty flags reply", "\x1b[?11uq", {{vk::letter('Q'), 0, 'q'}}},
        {"SGR mouse report", "\x1b[<0;10;5Mq", {{vk::letter('Q'), 0, 'q'}}},
        {"intermediate byte", "\x1b[1 qq", {{vk::letter('Q'), 0, 'q'}}},
        {"focus report", "\x1b[Iq", {{vk::letter('Q'), 0, 'q'}}},
        {"bracketed paste start", "\x1b[200~q", {{vk::letter('Q'), 0, 'q'}}},
        {"cut by a control byte", "\x1b[1;5\r", {{vk::kReturn, 0, 0x0D}}},
        {"cut by ESC", "\x1b[1;5\x1b[A", {{vk::kUp, 0, 0}}},
        {"cut short at the end", "\x1b[1;5", {}},
        {"SS3 cut short", "\x1bO5", {}},
        {"Linux console, unknown letter", "\x1b[[Zq", {{vk::letter('Q'), 0, 'q'}}},
        {"Linux console, cut short", "\x1b[[", {}},
        {"modifyOtherKeys without a code", "\x1b[27;5~q", {{vk::letter('Q'), 0, 'q'}}},
        {"rxvt ending on an unknown number", "\x1b[9$q", {{vk::letter('Q'), 0, 'q'}}},
    });
}

TEST(KeyDecode, SequenceOfTheLongestLengthDecodesAndALongerOneIsNotWaitedFor) {
    // Zeros before a number change nothing: CSI 000...01;5A is Ctrl+Up.
    const std::string tail = "1;5A";
    const std::string longest = "\x1b[" + std::string(kMaxSequenceLength - 2 - tail.size(), '0') +
                                tail;
    ASSERT_EQ(longest.size(), kMaxSequenceLength);
    const DecodeResult fits = decode(bytes_of(longest), false);
    ASSERT_EQ(fits.status, DecodeStatus::key);
    EXPECT_EQ(fits.length, kMaxSequenceLength);
    EXPECT_EQ(fits.event.virtual_key, vk::kUp);
    EXPECT_EQ(fits.event.control_state, kLeftCtrlPressed);

    const std::string longer = "\x1b[" + std::string(kMaxSequenceLength, '0');
    const DecodeResult dropped = decode(bytes_of(longer), false);
    EXPECT_EQ(dropped.status, DecodeStatus::skip);
    EXPECT_EQ(dropped.length, kMaxSequenceLength);
}

// Replies are a result of their own, with what they answer; a key is never one.
TEST(KeyDecode, RepliesComeApartWithWhatTheyAnswer) {
    const std::string long_reply = "\x1b[?" + std::string(200, '6') + "c";
    const struct {
        const char* name;
        std::string bytes;
        bool final;
        DecodeStatus status;
        std::size_t length;
        Answer answer;
        std::vector<std::uint32_t> parameters;
    } cases[] = {
        {"primary attributes",
         "\x1b[?62;22cq",
         false,
         DecodeStatus::reply,
         9,
         Answer::primary_attributes,
         {62, 22}},
        {"secondary attributes",
         "\x1b[>41;379;0c",
         false,
         DecodeStatus::reply,
         12,
         Answer::secondary_attributes,
         {41, 379, 0}},
        {"keyboard flags", "\x1b[?0u", false, DecodeStatus::reply, 5, Answer::keyboard_flags, {0}},
        {"modifyOtherKeys",
         "\x1b[>4;1m",
         false,
         DecodeStatus::reply,
         7,
         Answer::modify_other_keys,
         {4, 1}},
        {"mode report",
         "\x1b[?1035;1$yq",
         false,
         DecodeStatus::reply,
         11,
         Answer::mode_report,
         {1035, 1}},
        {"unasked", "\x1b[?1;2;3x", false, DecodeStatus::reply, 9, Answer::other, {1, 2, 3}},
        {"another intermediate", "\x1b[?1 c", false, DecodeStatus::reply, 6, Answer::other, {1}},
        {"begun", "\x1b[?62;", false, DecodeStatus::need_more, 0, Answer::other, {}},
        {"cut short", "\x1b[?62;", true, DecodeStatus::reply, 6, Answer::cut_short, {}},
        {"broken by a control byte",
         "\x1b[?62\x03q",
         false,
         DecodeStatus::reply,
         5,
         Answer::cut_short,
         {}},
        {"parameter bytes after the intermediate: dropped up to the final",
         "\x1b[?6 ;c",
         false,
         DecodeStatus::reply,
         6,
         Answer::cut_short,
         {}},
        {"past the length bound",
         long_reply,
         false,
         DecodeStatus::reply,
         kMaxSequenceLength,
         Answer::cut_short,
         {}},
        {"a mouse report is no reply",
         "\x1b[<0;10;5M",
         false,
         DecodeStatus::skip,
         10,
         Answer::other,
         {}},
        {"a key", "\x1b[113u", false, DecodeStatus::key, 6, Answer::other, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const KeyboardMode mode : {KeyboardMode::standard, KeyboardMode::modify_other_keys,
                                        KeyboardMode::keyboard_protocol}) {
            const DecodeResult r = decode(bytes_of(c.bytes), c.final, {mode});
            ASSERT_EQ(r.status, c.status);
            EXPECT_EQ(r.length, c.length);
            if (r.status != DecodeStatus::reply) continue;
            EXPECT_EQ(r.reply.answer, c.answer);
            for (std::size_t i = 0; i < c.parameters.size(); ++i)
                EXPECT_EQ(r.reply.parameters[i], c.parameters[i]) << "parameter " << i;
            if (!c.parameters.empty()) {
                EXPECT_EQ(r.reply.parameter_count, c.parameters.size());
            }
        }
    }
}

// No key sends Alt with a reply: an ESC before one is the Esc key, known as soon as the reply's
// marker has come, and the reply follows.
TEST(KeyDecode, AnEscBeforeAReplyIsTheEscKeyAndThenTheReply) {
    for (const std::string reply : {"\x1b[?64;1c", "\x1b[>41;379;0c", "\x1b[?0u", "\x1b[?"}) {
        SCOPED_TRACE(reply.substr(1));
        const Bytes bytes = bytes_of("\x1b" + reply);
        for (const bool final : {false, true}) {
            const DecodeResult esc = decode(bytes, final);
            ASSERT_EQ(esc.status, DecodeStatus::key);
            EXPECT_EQ(esc.length, 1u);
            EXPECT_EQ(esc.event.virtual_key, vk::kEscape);
            EXPECT_EQ(esc.event.control_state, 0u);
            const DecodeResult rest = decode(std::span(bytes).subspan(1), true);
            EXPECT_EQ(rest.status, DecodeStatus::reply);
            EXPECT_EQ(rest.length, reply.size());
        }
    }
    // Before the marker the ESC ESC [ may still be rxvt's Alt prefix before a key.
    EXPECT_EQ(decode(bytes_of("\x1b\x1b["), false).status, DecodeStatus::need_more);
    expect_events({
        {"Esc, then a reply, then a key",
         "\x1b\x1b[?6cq",
         {{vk::kEscape, 0, 0x1B}, {vk::letter('Q'), 0, 'q'}}},
        {"rxvt Alt+Up is still one key", "\x1b\x1b[A", {{vk::kUp, kLeftAltPressed, 0}}},
        {"Alt with a mouse report is passed over whole",
         "\x1b\x1b[<0;1;1Mq",
         {{vk::letter('Q'), 0, 'q'}}},
    });
}

// Bytes that terminals send for different keys are read as the terminal that sends them means
// them: xterm's Menu key is CSI 29 ~, rxvt's Shift+F6; 7f is Backspace but on konsole's widget
// Ctrl+Backspace; SS3 p is the application keypad's 0 but Eterm's Insert.  1f is Ctrl+- (31) in
// every terminal: where Ctrl+7 and Ctrl+/ send it, Ctrl+Shift+- does too.
TEST(KeyDecode, BytesThatTerminalsDisagreeOnAreReadAsTheirTerminalMeansThem) {
    using enum Terminal;
    constexpr int kPassedOver = -1;
    const struct {
        const char* bytes;
        Terminal terminal;
        int code;
    } cases[] = {
        {"\x1b[29~", xterm, kPassedOver},    // Menu
        {"\x1b[29;2~", xterm, kPassedOver},  // Shift+Menu
        {"\x1b[29~", rxvt, 0x159},           // Shift+F6
        {"\x1b[29^", rxvt, 0x163},           // Ctrl+Shift+F6: Ctrl decides
        {"\x1b[29~", linux_console, 0x159},
        {"\x1b[29~", unknown, 0x159},     // as every terminal family reads it
        {"\x1b[29~", screen, 0x159},      // which passes on its terminal's bytes
        {"\x1b[29~", vte, kPassedOver},   // F16
        {"\x1b[25~", rxvt, 0x156},        // Shift+F3
        {"\x1b[25~", tmux, kPassedOver},  // F13
        {"\x1b[4h", st, 0x152},           // Insert
        {"\x1b[4h", unknown, 0x152},
        {"\x1b[4h", xterm, kPassedOver},
        {"\x1b[P", st, 0x153},         // Delete
        {"\x1b[P", xterm, 0x13B},      // F1
        {"\x1b[0;5u", mlterm, 0x191},  // Ctrl+keypad 2
        {"\x1b[0;5u", unknown, 0x191},
        {"\x1b[0;5u", kitty, kPassedOver},  // no code point
        {"\x1f", rxvt, 0x1F},  // Ctrl+-; elsewhere also Ctrl+Shift+-, Ctrl+7 and Ctrl+/
        {"\x1f", vte, 0x1F},
        {"\x1f", qtermwidget, 0x1F},
        {"\x1f", st, 0x1F},
        {"\x1f", unknown, 0x1F},
        {"\x7f", qtermwidget, 0x7F},  // Ctrl+Backspace
        {"\x08", qtermwidget, 0x08},  // Backspace
        {"\x7f", konsole, 0x08},      // Backspace
        {"\x7f", unknown, 0x08},
        {"\x1bOp", eterm, 0x152},        // Insert
        {"\x1bOq", eterm, 0x14F},        // End
        {"\x1bOw", eterm, 0x147},        // Home
        {"\x1bOy", eterm, 0x149},        // Page Up
        {"\x1bOn", eterm, 0x153},        // Delete
        {"\x1bOu", eterm, kPassedOver},  // keypad 5
        {"\x1bOj", eterm, '*'},          // the keypad's *, as everywhere
        {"\x1bOp", unknown, '0'},        // the application keypad's 0
        {"\x1bOp", rxvt, '0'},
        {"\x1bOn", unknown, '.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.bytes + 1 << " in terminal " << static_cast<int>(c.terminal));
        const Bytes bytes = bytes_of(c.bytes);
        const DecodeResult r = decode(bytes, true, {KeyboardMode::standard, c.terminal});
        EXPECT_EQ(r.length, bytes.size());
        EXPECT_EQ(r.status == DecodeStatus::key ? console::key_value(r.event) : kPassedOver,
                  c.code);
    }
    // The Menu key is itself, with no code.
    const DecodeResult menu = decode(bytes_of("\x1b[29~"), true, {KeyboardMode::standard, xterm});
    ASSERT_EQ(menu.status, DecodeStatus::key);
    EXPECT_EQ(menu.event.virtual_key, vk::kApps);
}

TEST(KeyDecode, TerminalFamiliesAgreeOnTheKeys) {
    expect_events({
        {"xterm Ctrl+Up", "\x1b[1;5A", {{vk::kUp, kLeftCtrlPressed, 0}}},
        {"xterm Ctrl+Alt+Shift+F5",
         "\x1b[15;8~",
         {{vk::function_key(5), kLeftCtrlPressed | kLeftAltPressed | kShiftPressed, 0}}},
        {"VT220 F1", "\x1b[11~", {{vk::function_key(1), 0, 0}}},
        {"Linux console F3", "\x1b[[C", {{vk::function_key(3), 0, 0}}},
        {"Linux console keypad 5", "\x1b[G", {{vk::kClear, 0, 0}}},
        {"rxvt Home, Ctrl+Home, Shift+End",
         "\x1b[7~\x1b[7^\x1b[8$",
         {{vk::kHome, 0, 0}, {vk::kHome, kLeftCtrlPressed, 0}, {vk::kEnd, kShiftPressed, 0}}},
        {"rxvt Shift+Up, Ctrl+Left",
         "\x1b[a\x1bOd",
         {{vk::kUp, kShiftPressed, 0}, {vk::kLeft, kLeftCtrlPressed, 0}}},
        {"rxvt Shift+F3, Shift+F5, Shift+F10, Ctrl+Shift+F5",
         "\x1b[25~\x1b[28~\x1b[34~\x1b[28^",
         {{vk::function_key(3), kShiftPressed, 0},
          {vk::function_key(5), kShiftPressed, 0},
          {vk::function_key(10), kShiftPressed, 0},
          {vk::function_key(5), kLeftCtrlPressed | kShiftPressed, 0}}},
        {"rxvt Shift+F1 and Shift+F2 are F11 and F12, Shift+F11 is CSI 23 $",
         "\x1b[23~\x1b[23$",
         {{vk::function_key(11), 0, 0}, {vk::function_key(11), kShiftPressed, 0}}},
        {"st Insert, Shift+Insert (keypad), Ctrl+Insert",
         "\x1b[4h\x1b[4l\x1b[L",
         {{vk::kInsert, 0, 0},
          {vk::kInsert, kShiftPressed, 0},
          {vk::kInsert, kLeftCtrlPressed, 0}}},
        {"st Delete, Shift+Delete, Ctrl+Delete",
         "\x1b[P\x1b[2K\x1b[M",
         {{vk::kDelete, 0, 0},
          {vk::kDelete, kShiftPressed, 0},
          {vk::kDelete, kLeftCtrlPressed, 0}}},
        {"st Shift+End, Ctrl+End, Shift+Home",
         "\x1b[K\x1b[J\x1b[2J",
         {{vk::kEnd, kShiftPressed, 0},
          {vk::kEnd, kLeftCtrlPressed, 0},
          {vk::kHome, kShiftPressed, 0}}},
        {"xterm's modified F1 is still CSI 1 ; m P",
         "\x1b[1;2P",
         {{vk::function_key(1), kShiftPressed, 0}}},
        {"mlterm Ctrl+keypad 2, 4, 7",
         "\x1b[0;5u\x1b[28;5u\x1b[31;5u",
         {{vk::numpad(2), kLeftCtrlPressed, '2'},
          {vk::numpad(4), kLeftCtrlPressed, '4'},
          {vk::numpad(7), kLeftCtrlPressed, '7'}}},
        {"application keypad",
         "\x1bOp\x1bOj\x1bOM",
         {{vk::numpad(0), 0, '0'}, {vk::kMultiply, 0, '*'}, {vk::kReturn, 0, 0x0D}}},
        {"Shift+Tab", "\x1b[Z", {{vk::kTab, kShiftPressed, 0x09}}},
        {"two sequences in one read", "\x1b[A\x1b[B", {{vk::kUp, 0, 0}, {vk::kDown, 0, 0}}},
    });
    // The keyboard protocol sends F1 as CSI P, which st sends for Delete.
    const Bytes f1 = bytes_of("\x1b[P");
    const DecodeResult r = decode(f1, true, {KeyboardMode::keyboard_protocol});
    ASSERT_EQ(r.status, DecodeStatus::key);
    EXPECT_EQ(r.event.virtual_key, vk::function_key(1));
    EXPECT_EQ(decode(f1, true, {KeyboardMode::standard}).event.virtual_key, vk::kDelete);
}

}  // namespace
}  // namespace quadratic::platform::posix
