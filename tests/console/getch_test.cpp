// The key wait over the fake console: codes, pending extended codes, failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/getch.h"
#include "tests/support/fake_platform.h"

namespace quadratic::console {
namespace {

using platform::InputEvent;
using testing::fake;
using testing::kFakeShellMode;
namespace vk = platform::vk;

using platform::kRightAltPressed;
using platform::kLeftAltPressed;
using platform::kRightCtrlPressed;
using platform::kLeftCtrlPressed;
using platform::kShiftPressed;
// Drives the key wait with scripted console events and checks the returned code, the held second
// code, how many events were consumed and the sequence of console calls. The fixture installs a
// fake console whose hook checks the mode at each read, and each test then queues events or makes
// one console operation fail. The fake is shared state, so it is reset around each test and again
// between table rows. The held code lives in the wait object instead, and outlasts a reset of the
// fake.
constexpr std::uint32_t kNumLockOn = platform::kNumLockOn;
constexpr std::uint32_t kCapsLockOn = platform::kCapsLockOn;
constexpr std::uint32_t kEnhanced = platform::kEnhancedKey;

InputEvent key(std::uint16_t virtual_key, std::uint32_t state = 0, std::uint8_t character = 0,
               bool down = true) {
    return testing::key_event(virtual_key, state, character, down);
}

// Keeps the contents of a plain q press and changes only the kind, so a wait that ignored the kind
// would return 113 instead of passing the event over.
InputEvent other_event(std::uint16_t kind) {
    InputEvent e = key(vk::letter('Q'), 0, 'q');
    e.kind = kind;
    return e;
}

const std::string kGetMode = "console_get_mode";
const std::string kSetRaw = "console_set_raw_mode";
const std::string kRead = "console_read_event";
// The mode number is part of the recorded text, so matching this string also proves which mode was
// put back.
const std::string kRestore = "console_set_mode " + std::to_string(kFakeShellMode);

class Getch : public ::testing::Test {
protected:
    void SetUp() override {
        start_script();
        wait.console = testing::kFakeConsole;
    }
    // Clears the hook, queued events and failure switches, so that they don't carry over into the
    // next user of the shared fake.
    void TearDown() override { testing::reset_fake(); }

    // A fresh console that checks that every read happens in mode 0.
    static void start_script() {
        testing::reset_fake();
        fake().on_call = [](const std::string& call) {
            if (call == kRead) {
                EXPECT_EQ(fake().console_mode, 0) << "read outside mode 0";
            }
        };
    }

    KeyWait wait;
};

// One row of the table: a pending of -1 means no second code is held, and events_taken counts
// passed-over events as well as the key that ends the wait.
struct Case {
    const char* what;
    std::vector<InputEvent> events;
    int code;
    int pending;
    std::size_t events_taken;
};

TEST_F(Getch, ReturnsTheCodeOfTheFirstKeyWithOneAndHoldsTheSecondHalfOfExtendedKeys) {
    const InputEvent next = key(vk::letter('Z'), 0, 'z');  // after every passed-over event
    const std::vector<Case> cases = {
        // Letters take the console's character without modifiers, the table's capital with Shift.
        {"q", {key(vk::letter('Q'), 0, 'q')}, 113, -1, 1},
        {"q with Caps Lock", {key(vk::letter('Q'), kCapsLockOn, 'Q')}, 81, -1, 1},
        {"Shift+q", {key(vk::letter('Q'), kShiftPressed, 'q')}, 81, -1, 1},
        {"Shift+q with Caps Lock",
         {key(vk::letter('Q'), kShiftPressed | kCapsLockOn, 'q')},
         81,
         -1,
         1},
        {"letter with character 0xE0", {key(vk::letter('A'), 0, 0xE0)}, 224, -1, 1},
        {"Enter", {key(vk::kReturn, 0, '\r')}, 13, -1, 1},
        {"Ctrl+Enter", {key(vk::kReturn, kLeftCtrlPressed, '\n')}, 10, -1, 1},
        {"Esc", {key(vk::kEscape, 0, 0x1B)}, 27, -1, 1},
        {"Space", {key(vk::kSpace, 0, ' ')}, 32, -1, 1},
        {"Alt+Space", {key(vk::kSpace, kLeftAltPressed, ' ')}, 32, -1, 1},
        {"Backspace", {key(vk::kBack, 0, 8)}, 8, -1, 1},
        {"Ctrl+Backspace", {key(vk::kBack, kRightCtrlPressed, 0x7F)}, 127, -1, 1},
        {"Tab", {key(vk::kTab, 0, 9)}, 9, -1, 1},
        {"Semicolon", {key(vk::kOemSemicolon, 0, ';')}, 0x3B, -1, 1},
        {"Shift+Semicolon", {key(vk::kOemSemicolon, kShiftPressed, ':')}, 0x3A, -1, 1},
        {"Semicolon under another layout", {key(vk::kOemSemicolon, 0, 0xF6)}, 0x3B, -1, 1},
        // Extended keys: 0 now, the second code held.
        {"F1", {key(vk::kF1)}, 0, 0x3B, 1},
        {"Up", {key(vk::kUp, kEnhanced)}, 0, 0x48, 1},
        {"Alt+X", {key(vk::letter('X'), kRightAltPressed, 'x')}, 0, 0x2D, 1},
        {"Shift+Tab", {key(vk::kTab, kShiftPressed, 9)}, 0, 0x0F, 1},
        {"Ctrl+2", {key(vk::digit(2), kLeftCtrlPressed)}, 0, 0x03, 1},
        {"Ctrl+Space", {key(vk::kSpace, kLeftCtrlPressed, ' ')}, 0, 0x03, 1},
        {"keypad 7 with Shift", {key(vk::numpad(7), kShiftPressed)}, 0, 0x47, 1},
        {"AltGr+Q takes the Alt code",
         {key(vk::letter('Q'), kRightAltPressed | kLeftCtrlPressed, '@')},
         0,
         0x10,
         1},
        // Ctrl codes; Ctrl outranks Shift.
        {"Ctrl+C", {key(vk::letter('C'), kLeftCtrlPressed, 3)}, 3, -1, 1},
        {"Ctrl+A", {key(vk::letter('A'), kLeftCtrlPressed, 1)}, 1, -1, 1},
        {"Ctrl+Z", {key(vk::letter('Z'), kRightCtrlPressed, 26)}, 26, -1, 1},
        {"Ctrl+6", {key(vk::digit(6), kLeftCtrlPressed, 0x1E)}, 30, -1, 1},
        {"Ctrl+Shift+A", {key(vk::letter('A'), kLeftCtrlPressed | kShiftPressed, 1)}, 1, -1, 1},
        {"keypad 7", {key(vk::numpad(7), kNumLockOn, '7')}, 0x37, -1, 1},
        {"lock and enhanced bits are not consulted", {key(vk::kReturn, 0x1E0, 13)}, 13, -1, 1},
        // Passed over; the wait goes on to the next key.
        {"Ctrl+1", {key(vk::digit(1), kLeftCtrlPressed), next}, 'z', -1, 2},
        {"keypad 7 with Alt", {key(vk::numpad(7), kLeftAltPressed), next}, 'z', -1, 2},
        {"a release", {key(vk::kReturn, 0, 13, false), next}, 'z', -1, 2},
        {"Shift, Ctrl, Alt, Caps Lock, Num Lock alone",
         {key(vk::kShift, kShiftPressed), key(vk::kControl, kLeftCtrlPressed),
          key(vk::kMenu, kLeftAltPressed), key(vk::kCapital), key(vk::kNumLock), next},
         'z',
         -1,
         6},
        {"keys without a row",
         {key(vk::kCancel, kLeftCtrlPressed), key(vk::kClear), key(vk::kPause), key(vk::kSnapshot),
          key(vk::kLeftWin), key(vk::kApps), key(vk::kSeparator), key(vk::function_key(13)),
          key(vk::function_key(24)), key(vk::kScroll), key(vk::kOem102), key(0xFF), next},
         'z',
         -1,
         13},
        {"mouse, resize, menu and focus events",
         {other_event(2), other_event(4), other_event(8), other_event(0x10), other_event(0), next},
         'z',
         -1,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_script();
        // The wait object is reused for all rows. After the F1 row it still holds 0x3B, which the
        // next call would return without reading any event.
        wait.pending = -1;
        fake().events.assign(c.events.begin(), c.events.end());
        // Gives a wait that reads too far something to consume, so the mistake shows in the queue
        // size and not as a failed read.
        fake().events.push_back(key(vk::letter('Q'), 0, '!'));  // a key that must not be reached
        EXPECT_EQ(getch(wait), c.code);
        EXPECT_EQ(wait.pending, c.pending);
        // The 1 is the extra key queued above. For Ctrl+1 the row has 2 events and takes 2, so 2 +
        // 1 - 2 = 1 is left.
        EXPECT_EQ(fake().events.size(), c.events.size() + 1 - c.events_taken);
        EXPECT_EQ(fake().console_mode, kFakeShellMode);
        // The old mode has to be read before anything changes it, and setting it back has to be
        // the last call, even when events were passed over in between.
        EXPECT_EQ(fake().calls.front(), kGetMode);
        EXPECT_EQ(fake().calls.back(), kRestore);
    }
}

TEST_F(Getch, PendingCodeComesBackAtOnceWithoutTheConsoleThenTheWaitReadsAgain) {
    fake().events = {key(vk::kF1), key(vk::letter('Q'), 0, 'q')};
    EXPECT_EQ(getch(wait), 0);
    // The full call sequence of one successful wait: a single event needs a single read between
    // entering and leaving raw mode.
    const std::vector<std::string> first = {kGetMode, kSetRaw, kRead, kRestore};
    EXPECT_EQ(fake().calls, first);
    EXPECT_EQ(getch(wait), 0x3B);
    // An unchanged call list shows that the held code was delivered without touching the console,
    // not even to read its mode. The q still queued is left for the third call.
    EXPECT_EQ(fake().calls, first);
    EXPECT_EQ(wait.pending, -1);
    EXPECT_EQ(getch(wait), 'q');
}

TEST_F(Getch, WithoutAConsoleReturnsMinusOneAtOnce) {
    KeyWait none;  // the invalid handle
    fake().events = {key(vk::letter('Q'), 0, 'q')};
    EXPECT_EQ(getch(none), -1);
    EXPECT_EQ(getch(), -1);  // the process-wide wait before the console is opened
    // Neither call may take the queued key, even though the fake has one ready.
    EXPECT_EQ(fake().events.size(), 1u);
}

TEST_F(Getch, UnreadableModeReturnsMinusOneAndTouchesNothing) {
    fake().console_mode_readable = false;
    fake().events = {key(vk::letter('Q'), 0, 'q')};
    EXPECT_EQ(getch(wait), -1);
    // With no saved mode there would be nothing to go back to, so the wait must stop before it
    // tries raw mode.
    EXPECT_EQ(fake().calls, std::vector<std::string>{kGetMode});
    EXPECT_EQ(fake().console_mode, kFakeShellMode);
    EXPECT_EQ(fake().events.size(), 1u);
}

TEST_F(Getch, UnsettableModeReturnsMinusOneAndLeavesTheConsoleAsItWas) {
    fake().console_raw_mode_settable = false;
    fake().events = {key(vk::letter('Q'), 0, 'q')};
    EXPECT_EQ(getch(wait), -1);
    // No restore follows, because the failed call left the shell's mode in place; no read is tried
    // either, so the key stays queued.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{kGetMode, kSetRaw}));
    EXPECT_EQ(fake().console_mode, kFakeShellMode);
    EXPECT_EQ(fake().events.size(), 1u);
}

TEST_F(Getch, FailedReadSetsTheModeBackAndReturnsMinusOne) {
    fake().events = {key(vk::kShift, kShiftPressed)};  // passed over, then the read fails
    EXPECT_EQ(getch(wait), -1);
    // The first read takes the Shift press, which yields no code, and the second finds the queue
    // empty and fails. The restore must still come last, or the shell would be left in raw mode.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{kGetMode, kSetRaw, kRead, kRead, kRestore}));
    EXPECT_EQ(fake().console_mode, kFakeShellMode);
}

TEST_F(Getch, UnrestorableModeReturnsMinusOneAndKeepsThePendingCode) {
    fake().console_mode_restorable = false;
    fake().events = {key(vk::kF1)};
    // The failed restore replaces the 0 that normally announces an extended key, but the second
    // half is already stored by then.
    EXPECT_EQ(getch(wait), -1);
    EXPECT_EQ(wait.pending, 0x3B);
    // This call succeeds although the mode still can't be restored, since a held code is returned
    // before any console call. It also empties the wait, so the second part below starts with
    // nothing pending.
    EXPECT_EQ(getch(wait), 0x3B);

    start_script();
    fake().console_mode_restorable = false;
    fake().events = {key(vk::letter('Q'), 0, 'q')};
    EXPECT_EQ(getch(wait), -1);  // although a key was read
    // The key was taken from the queue before the restore failed, so an ordinary key is lost here,
    // unlike the second half of an extended one.
    EXPECT_TRUE(fake().events.empty());
}

}  // namespace
}  // namespace quadratic::console
