// The key wait over a scripted console: codes, pending extended codes, failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/getch.h"

namespace quadratic::console {
namespace {

using platform::ConsoleMode;
using platform::Handle;
using platform::InputEvent;

constexpr Handle kScriptedConsole = 7;
constexpr std::uint8_t kShellMode = 0xA7;  // the mode in force before the wait
constexpr std::uint8_t kMode0 = 0x00;

// A console whose mode is one byte and whose input is a list of events.
struct ScriptedConsole {
    bool mode_readable = true;
    bool raw_settable = true;
    bool restorable = true;
    std::uint8_t mode = kShellMode;
    std::deque<InputEvent> events;  // a read fails once they are used up
    std::vector<std::string> calls;
};
ScriptedConsole* console = nullptr;

bool scripted_get_mode(Handle h, ConsoleMode& m) {
    console->calls.push_back("get");
    if (h != kScriptedConsole || !console->mode_readable) return false;
    m = {};
    m.bytes[0] = console->mode;
    return true;
}
bool scripted_set_raw_mode(Handle h, const ConsoleMode&) {
    console->calls.push_back("raw");
    if (h != kScriptedConsole || !console->raw_settable) return false;
    console->mode = kMode0;
    return true;
}
bool scripted_set_mode(Handle h, const ConsoleMode& m) {
    console->calls.push_back("set");
    if (h != kScriptedConsole || !console->restorable) return false;
    console->mode = m.bytes[0];
    return true;
}
bool scripted_read_event(Handle h, InputEvent& e) {
    console->calls.push_back("read");
    if (h != kScriptedConsole || console->events.empty()) return false;
    EXPECT_EQ(console->mode, kMode0) << "read outside mode 0";
    e = console->events.front();
    console->events.pop_front();
    return true;
}

constexpr std::uint32_t kRightAlt = 0x01, kLeftAlt = 0x02, kRightCtrl = 0x04, kLeftCtrl = 0x08,
                        kShift = 0x10, kNumLockOn = 0x20, kCapsLockOn = 0x80, kEnhanced = 0x100;

InputEvent key(std::uint16_t vk, std::uint32_t state = 0, std::uint8_t character = 0,
               bool down = true) {
    InputEvent e;
    e.kind = platform::kKeyEvent;
    e.key_down = down;
    e.virtual_key = vk;
    e.control_state = state;
    e.character = character;
    return e;
}

InputEvent other_event(std::uint16_t kind) {
    InputEvent e = key(0x51, 0, 'q');
    e.kind = kind;
    return e;
}

class Getch : public ::testing::Test {
protected:
    void SetUp() override {
        console = &script;
        wait.console = kScriptedConsole;
        wait.ops = {scripted_get_mode, scripted_set_raw_mode, scripted_set_mode,
                    scripted_read_event};
    }
    void TearDown() override { console = nullptr; }

    ScriptedConsole script;
    KeyWait wait;
};

struct Case {
    const char* what;
    std::vector<InputEvent> events;
    int code;
    int pending;
    std::size_t events_taken;
};

TEST_F(Getch, ReturnsTheCodeOfTheFirstKeyWithOneAndHoldsTheSecondHalfOfExtendedKeys) {
    const InputEvent next = key(0x5A, 0, 'z');  // after every passed-over event
    const std::vector<Case> cases = {
        // Letters take the console's character without modifiers, the table's capital with Shift.
        {"q", {key(0x51, 0, 'q')}, 113, -1, 1},
        {"q with Caps Lock", {key(0x51, kCapsLockOn, 'Q')}, 81, -1, 1},
        {"Shift+q", {key(0x51, kShift, 'q')}, 81, -1, 1},
        {"Shift+q with Caps Lock", {key(0x51, kShift | kCapsLockOn, 'q')}, 81, -1, 1},
        {"letter with character 0xE0", {key(0x41, 0, 0xE0)}, 224, -1, 1},
        {"Enter", {key(0x0D, 0, '\r')}, 13, -1, 1},
        {"Ctrl+Enter", {key(0x0D, kLeftCtrl, '\n')}, 10, -1, 1},
        {"Esc", {key(0x1B, 0, 0x1B)}, 27, -1, 1},
        {"Space", {key(0x20, 0, ' ')}, 32, -1, 1},
        {"Alt+Space", {key(0x20, kLeftAlt, ' ')}, 32, -1, 1},
        {"Backspace", {key(0x08, 0, 8)}, 8, -1, 1},
        {"Ctrl+Backspace", {key(0x08, kRightCtrl, 0x7F)}, 127, -1, 1},
        {"Tab", {key(0x09, 0, 9)}, 9, -1, 1},
        {"Semicolon", {key(0xBA, 0, ';')}, 0x3B, -1, 1},
        {"Shift+Semicolon", {key(0xBA, kShift, ':')}, 0x3A, -1, 1},
        {"Semicolon under another layout", {key(0xBA, 0, 0xF6)}, 0x3B, -1, 1},
        // Extended keys: 0 now, the second code held.
        {"F1", {key(0x70)}, 0, 0x3B, 1},
        {"Up", {key(0x26, kEnhanced)}, 0, 0x48, 1},
        {"Alt+X", {key(0x58, kRightAlt, 'x')}, 0, 0x2D, 1},
        {"Shift+Tab", {key(0x09, kShift, 9)}, 0, 0x0F, 1},
        {"Ctrl+2", {key(0x32, kLeftCtrl)}, 0, 0x03, 1},
        {"Ctrl+Space", {key(0x20, kLeftCtrl, ' ')}, 0, 0x03, 1},
        {"keypad 7 with Shift", {key(0x67, kShift)}, 0, 0x47, 1},
        {"AltGr+Q takes the Alt code", {key(0x51, kRightAlt | kLeftCtrl, '@')}, 0, 0x10, 1},
        // Ctrl codes; Ctrl outranks Shift.
        {"Ctrl+C", {key(0x43, kLeftCtrl, 3)}, 3, -1, 1},
        {"Ctrl+A", {key(0x41, kLeftCtrl, 1)}, 1, -1, 1},
        {"Ctrl+Z", {key(0x5A, kRightCtrl, 26)}, 26, -1, 1},
        {"Ctrl+6", {key(0x36, kLeftCtrl, 0x1E)}, 30, -1, 1},
        {"Ctrl+Shift+A", {key(0x41, kLeftCtrl | kShift, 1)}, 1, -1, 1},
        {"keypad 7", {key(0x67, kNumLockOn, '7')}, 0x37, -1, 1},
        {"lock and enhanced bits are not consulted", {key(0x0D, 0x1E0, 13)}, 13, -1, 1},
        // Passed over; the wait goes on to the next key.
        {"Ctrl+1", {key(0x31, kLeftCtrl), next}, 'z', -1, 2},
        {"keypad 7 with Alt", {key(0x67, kLeftAlt), next}, 'z', -1, 2},
        {"a release", {key(0x0D, 0, 13, false), next}, 'z', -1, 2},
        {"Shift, Ctrl, Alt, Caps Lock, Num Lock alone",
         {key(0x10, kShift), key(0x11, kLeftCtrl), key(0x12, kLeftAlt), key(0x14), key(0x90),
          next},
         'z', -1, 6},
        {"keys without a row",
         {key(0x03, kLeftCtrl), key(0x0C), key(0x13), key(0x2C), key(0x5B), key(0x5D), key(0x6C),
          key(0x7C), key(0x87), key(0x91), key(0xE2), key(0xFF), next},
         'z', -1, 13},
        {"mouse, resize, menu and focus events",
         {other_event(2), other_event(4), other_event(8), other_event(0x10), other_event(0), next},
         'z', -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = {};
        wait.pending = -1;
        script.events.assign(c.events.begin(), c.events.end());
        script.events.push_back(key(0x51, 0, '!'));  // a key that must not be reached
        EXPECT_EQ(getch(wait), c.code);
        EXPECT_EQ(wait.pending, c.pending);
        EXPECT_EQ(script.events.size(), c.events.size() + 1 - c.events_taken);
        EXPECT_EQ(script.mode, kShellMode);
        EXPECT_EQ(script.calls.front(), "get");
        EXPECT_EQ(script.calls.back(), "set");
    }
}

TEST_F(Getch, PendingCodeComesBackAtOnceWithoutTheConsoleThenTheWaitReadsAgain) {
    script.events = {key(0x70), key(0x51, 0, 'q')};
    EXPECT_EQ(getch(wait), 0);
    const std::vector<std::string> first = {"get", "raw", "read", "set"};
    EXPECT_EQ(script.calls, first);
    EXPECT_EQ(getch(wait), 0x3B);
    EXPECT_EQ(script.calls, first);
    EXPECT_EQ(wait.pending, -1);
    EXPECT_EQ(getch(wait), 'q');
}

TEST(GetchWithoutConsole, ReturnsMinusOneAtOnce) {
    KeyWait wait;  // the platform's operations on the invalid handle
    EXPECT_EQ(getch(wait), -1);
    EXPECT_EQ(getch(), -1);  // the process-wide wait before the console is opened
}

TEST_F(Getch, UnreadableModeReturnsMinusOneAndTouchesNothing) {
    script.mode_readable = false;
    script.events = {key(0x51, 0, 'q')};
    EXPECT_EQ(getch(wait), -1);
    EXPECT_EQ(script.calls, std::vector<std::string>{"get"});
    EXPECT_EQ(script.mode, kShellMode);
    EXPECT_EQ(script.events.size(), 1u);
}

TEST_F(Getch, UnsettableModeReturnsMinusOneAndLeavesTheConsoleAsItWas) {
    script.raw_settable = false;
    script.events = {key(0x51, 0, 'q')};
    EXPECT_EQ(getch(wait), -1);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"get", "raw"}));
    EXPECT_EQ(script.mode, kShellMode);
    EXPECT_EQ(script.events.size(), 1u);
}

TEST_F(Getch, FailedReadSetsTheModeBackAndReturnsMinusOne) {
    script.events = {key(0x10, kShift)};  // passed over, then the read fails
    EXPECT_EQ(getch(wait), -1);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"get", "raw", "read", "read", "set"}));
    EXPECT_EQ(script.mode, kShellMode);
}

TEST_F(Getch, UnrestorableModeReturnsMinusOneAndKeepsThePendingCode) {
    script.restorable = false;
    script.events = {key(0x70)};
    EXPECT_EQ(getch(wait), -1);
    EXPECT_EQ(wait.pending, 0x3B);
    EXPECT_EQ(getch(wait), 0x3B);

    script = {};
    script.restorable = false;
    script.events = {key(0x51, 0, 'q')};
    EXPECT_EQ(getch(wait), -1);  // although a key was read
    EXPECT_TRUE(script.events.empty());
}

}  // namespace
}  // namespace quadratic::console
