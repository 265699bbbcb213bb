// The Linux virtual console's modifiers: the key that the decoder makes of the console's bytes,
// given the modifiers that the console's shift state says were held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/getch.h"
#include "platform/posix/key_decode.h"
#include "tests/support/fixture_rows.h"
#include "platform/posix/linux_console.h"

namespace quadratic::platform::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::from_hex;
using testing::rows_of;

// What the probe reports for one key's bytes read with the console in `state` (or typed ahead,
// without it): "0 72" for an extended key, "-" when the wait passes the key over.
std::string codes_of(const Bytes& bytes, std::optional<unsigned> state,
                     std::uint8_t backspace = 0x7F) {
    const Reading console{KeyboardMode::standard, Terminal::linux_console};
    // A lone 1b may be the Esc key or the start of a sequence, so the first call may ask for more;
    // the second passes true to have the bytes on hand settled as they are.
    DecodeResult r = decode(bytes, false, console);
    if (r.status == DecodeStatus::need_more) r = decode(bytes, true, console);
    // The key must use up all the bytes. A sequence cut after its first part would fail here even
    // if that part happened to give the expected code. The check does not stop the function, which
    // still returns a string to compare.
    EXPECT_EQ(r.length, bytes.size()) << "not one key";
    if (r.status != DecodeStatus::key) return "-";
    InputEvent event = r.event;
    // The state step changes the copied event in place, and false means that the wait drops the
    // key. With no state the step is skipped, so the code comes from the bytes alone.
    if (state && !with_console_state(bytes, {*state, backspace}, event)) return "-";
    const int value = console::key_value(event);
    if (value < 0) return "-";
    // Extended keys are numbered from 0x100 up: 0x148 is 328, and 328 - 256 gives "0 72", while a
    // plain 97 stays "97".
    return value >= 0x100 ? "0 " + std::to_string(value - 0x100) : std::to_string(value);
}

// Shift and Ctrl are given as the general bit together with the bit of the left key; Alt is given
// as one bit.
constexpr unsigned kShift = kConsoleShift | kConsoleShiftLeft;
constexpr unsigned kCtrl = kConsoleCtrl | kConsoleCtrlLeft;
constexpr unsigned kAlt = kConsoleAlt;

// One key press with two expected results, both in the form that codes_of returns.
struct Case {
    const char* what;
    const char* hex;
    unsigned state;
    const char* codes;       // with the console's state
    const char* bytes_only;  // typed ahead: the bytes alone
};

TEST(LinuxConsole, TheShiftStateGivesTheKeysTheirModifiers) {
    // Rows with equal bytes show what the state adds: 09 is Tab (9) by itself and Shift+Tab (0 15)
    // with Shift held. A "-" under the state means that the key is dropped, as for 7f with Ctrl,
    // although the same byte typed ahead gives 8.
    const Case cases[] = {
        {"Ctrl+Left", "1b 5b 44", kCtrl, "0 115", "0 75"},
        {"Ctrl+Up", "1b 5b 41", kCtrl, "0 141", "0 72"},
        {"Alt+Up", "1b 5b 41", kAlt, "0 152", "0 72"},
        {"Shift+Left", "1b 5b 44", kShift, "0 75", "0 75"},
        {"Ctrl+Home", "1b 5b 31 7e", kCtrl, "0 119", "0 71"},
        {"Ctrl+Page Down", "1b 5b 36 7e", kCtrl, "0 118", "0 81"},
        {"Ctrl+Delete", "1b 5b 33 7e", kCtrl, "0 147", "0 83"},
        {"Alt+Insert", "1b 5b 32 7e", kAlt, "0 162", "0 82"},
        {"Ctrl+F1", "1b 5b 5b 41", kCtrl, "0 94", "0 59"},
        {"Ctrl+F5", "1b 5b 5b 45", kCtrl, "0 98", "0 63"},
        {"Ctrl+F12", "1b 5b 32 34 7e", kCtrl, "0 138", "0 134"},
        {"Shift+F1, sent as F11", "1b 5b 32 33 7e", kShift, "0 84", "0 133"},
        {"Shift+F2, sent as F12", "1b 5b 32 34 7e", kShift, "0 85", "0 134"},
        {"Shift+F3, sent as F13", "1b 5b 32 35 7e", kShift, "0 86", "0 86"},
        {"Shift+F10, sent as F20", "1b 5b 33 34 7e", kShift, "0 93", "0 93"},
        {"F11", "1b 5b 32 33 7e", 0, "0 133", "0 133"},
        {"Ctrl+F11", "1b 5b 32 33 7e", kCtrl, "0 137", "0 133"},
        {"Shift+Tab", "09", kShift, "0 15", "9"},
        {"Ctrl+I (Ctrl+Tab sends nothing)", "09", kCtrl, "9", "9"},
        {"Ctrl+Enter", "0d", kCtrl, "10", "13"},
        {"Shift+Enter", "0d", kShift, "13", "13"},
        {"Ctrl+Backspace", "08", kCtrl, "127", "8"},
        {"Backspace", "7f", 0, "8", "8"},
        {"Shift+Backspace", "7f", kShift, "8", "8"},
        {"Ctrl+8 (no code), sent as DEL", "7f", kCtrl, "-", "8"},
        {"Esc", "1b", 0, "27", "27"},
        {"Ctrl+[", "1b", kCtrl, "27", "27"},
        {"Ctrl+A", "01", kCtrl, "1", "1"},
        {"Ctrl+Shift+A", "01", kCtrl | kShift, "1", "1"},
        {"Ctrl+2", "00", kCtrl, "0 3", "0 3"},
        {"Alt+A", "1b 61", kAlt, "0 30", "0 30"},
        {"Alt+Shift+A", "1b 41", kAlt | kShift, "0 30", "0 30"},
        {"a", "61", 0, "97", "97"},
        {"Shift+A", "41", kShift, "65", "65"},
        {"Shift+A with Caps Lock on", "61", kShift, "65", "97"},
        {"Shift+1", "21", kShift, "33", "33"},
        {"Shift+8", "2a", kShift, "42", "42"},
        {"a character of another layout with Shift stays itself", "3d", kShift, "61", "61"},
        {"AltGr is not read", "40", kConsoleAltGr, "64", "64"},
        {"keypad 7", "37", 0, "55", "55"},
        {"Shift+keypad 7 is Home", "37", kShift, "0 71", "55"},
        {"Shift+keypad 5 is Clear", "35", kShift, "-", "53"},
        {"Shift+keypad . is Delete", "2e", kShift, "0 83", "46"},
        {"Ctrl+keypad 0", "30", kCtrl, "0 146", "48"},
        {"Ctrl+keypad 5", "35", kCtrl, "0 143", "53"},
        {"Ctrl+keypad .", "2e", kCtrl, "0 83", "46"},
        {"keypad *", "2a", 0, "42", "42"},
        {"Ctrl+keypad *", "2a", kCtrl, "0 150", "42"},
        {"Alt+keypad *", "2a", kAlt, "0 55", "42"},
        {"Alt+keypad +", "2b", kAlt, "0 78", "43"},
        {"Shift+keypad -", "2d", kShift, "45", "45"},
        {"Ctrl+keypad -", "2d", kCtrl, "0 142", "45"},
        {"Alt+keypad -", "2d", kAlt, "0 74", "45"},
        {"Shift+keypad /", "2f", kShift, "47", "47"},
        {"Alt+keypad /", "2f", kAlt, "0 164", "47"},
        {"Alt+keypad 7 composes 07 when Alt goes up", "07", 0, "-", "7"},
        {"Alt+keypad 0 composes 00", "00", 0, "-", "0 3"},
        {"Alt+keypad 8 composes 08, which Backspace does not send", "08", 0, "-", "8"},
        {"a letter beyond ASCII", "c3 a9", kShift, "233", "233"},
    };
    for (const Case& c : cases) {
        // A state of 0 is still a state, that of no modifier held, and differs from std::nullopt.
        // The byte 07 gives "-" with state 0 but "7" without any state.
        EXPECT_EQ(codes_of(from_hex(c.hex), c.state), c.codes) << c.what;
        EXPECT_EQ(codes_of(from_hex(c.hex), std::nullopt), c.bytes_only)
            << c.what << ", typed ahead";
    }
}

TEST(LinuxConsole, OtherEventsAndNoBytesAreLeftAsTheyAre) {
    // The test sets no control_state on either event, so the checks for 0 also rely on a new
    // InputEvent starting at 0.
    InputEvent release;
    release.kind = 2;
    EXPECT_TRUE(with_console_state(from_hex("1b 5b 44"), {kCtrl}, release));
    EXPECT_EQ(release.control_state, 0u);
    InputEvent key;
    key.kind = kKeyEvent;
    key.virtual_key = vk::kLeft;
    // The same key with its bytes would take on Ctrl, as the Ctrl+Left row above shows. Without
    // bytes the call still returns true, so the key is kept, but without modifiers.
    EXPECT_TRUE(with_console_state({}, {kCtrl}, key));
    EXPECT_EQ(key.control_state, 0u);
}

// Where the keymap gives Backspace 08, 08 without Ctrl is Backspace.
TEST(LinuxConsole, BackspaceSendsWhatTheKeymapGivesIt) {
    // The third argument makes the difference: in the table above, where Backspace sends 7f, the
    // byte 08 with no modifier gives "-".
    EXPECT_EQ(codes_of(from_hex("08"), 0, 0x08), "8");
    EXPECT_EQ(codes_of(from_hex("08"), kCtrl, 0x08), "127");
    // 7f without Ctrl remains Backspace even though this keymap sends 08 for it.
    EXPECT_EQ(codes_of(from_hex("7f"), 0, 0x08), "8");
}

// Right Ctrl alone is reported as the right Ctrl key (a keymap with CtrlR); both give Ctrl's code.
TEST(LinuxConsole, RightCtrlIsCtrl) {
    // The general kConsoleCtrl bit is left out here, so the result must come from the right key's
    // own bit.
    EXPECT_EQ(codes_of(from_hex("1b 5b 44"), kConsoleCtrlRight), "0 115");
}

// Every key that the console's fixture holds (its bytes and the shift state at their read, as
// measured on a Linux console in QEMU) gives the key table's codes, unless another key with
// another code sends the same bytes in the same state: then it may give that key's.
TEST(LinuxConsole, MeasuredConsoleBytesGiveEveryKeyThatItTellsApart) {
    std::map<std::string, std::string> code_of;
    // Column 2 of the key table is the key's name and column 4 its expected code. A name listed
    // twice would keep its last code.
    for (const auto& row : rows_of(QUADRATIC_TERMINAL_KEYS)) code_of[row.at(2)] = row.at(4);
    const auto rows = rows_of(QUADRATIC_KEY_FIXTURES "/linux-console.tsv");
    ASSERT_EQ(rows.size(), code_of.size()) << "a key is missing or measured twice";
    // Maps a pair of bytes and state to the set of codes of the keys that send it. Being a set, it
    // counts two keys with the same code once, so such keys do not make the pair ambiguous.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> codes_sending;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        // This check also keeps the lookup below from adding an empty code for an unknown name.
        ASSERT_TRUE(code_of.count(row[0])) << "no such key: " << row[0];
        // The sets must be complete before any row is judged, since a later row can make an
        // earlier one ambiguous. That is why the rows are walked twice.
        codes_sending[{row[1], row[2]}].insert(code_of[row[0]]);
    }
    int reached = 0, by_bytes_alone = 0;
    for (const auto& row : rows) {
        const std::string& name = row[0];
        // These rows hold a word or a dash where the code below needs a number or hex bytes;
        // std::stoul would throw on "kept".
        if (row[2] == "kept" || row[1] == "-") continue;
        const std::string got = codes_of(from_hex(row[1]), std::stoul(row[2]));
        // The first pass entered this very pair, so the lookup finds a set with at least this
        // key's code in it.
        const std::set<std::string>& allowed = codes_sending[{row[1], row[2]}];
        if (allowed.size() == 1) {
            EXPECT_EQ(got, code_of[name]) << name << " [" << row[1] << "] state " << row[2];
            // Counted whether or not the check above passed, so the total depends on the fixture
            // and the key table and not on the decoder.
            ++reached;
            // The comparison adds 1 or 0. This count is printed for information and no check
            // depends on it.
            by_bytes_alone += codes_of(from_hex(row[1]), std::nullopt) == code_of[name];
        } else {
            EXPECT_TRUE(allowed.count(got))
                << name << " [" << row[1] << "] state " << row[2] << " gives " << got;
        }
    }
    // Pins how many rows the strict check covers. If a changed fixture made more keys share bytes
    // and state, they would move to the looser branch and could pass there, but this number would
    // drop.
    EXPECT_EQ(reached, 316);
    std::printf("%d keys sent apart, %d of them right by their bytes alone\n", reached,
                by_bytes_alone);
}

}  // namespace
}  // namespace quadratic::platform::posix
