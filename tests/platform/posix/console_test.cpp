// The POSIX console under a pseudo-terminal: the device, mode 0, the events, the signal guard.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/posix/coverage.h"
#include "tests/support/pty.h"

namespace quadratic::platform {
namespace {

using quadratic::testing::PtyChild;
using quadratic::testing::same_mode;

constexpr int kFailed = 100;

// What the console asks the terminal when the wait begins: what every terminal reads harmlessly.  A
// pseudo-terminal with nobody answering gets this and nothing more.
const std::string kQuery = "\x1b[>c\x1b[c";
// Then, of a terminal that answered the secondary device attributes, its keyboard modes; of xterm
// (type 41) also the state of its numLock handling and keypad mode.
const std::string kModeQuery = "\x1b[?u\x1b[?4m\x1b[c";
const std::string kXtermModeQuery = "\x1b[?u\x1b[?4m\x1b[?1035$p\x1b[?66$p\x1b[c";
// After a request, the device attributes again, whose answer marks where the new modes start.
const std::string kMark = "\x1b[c";

// The answers of terminals to the first round.
const std::string kKittyFirst = "\x1b[>1;4000;29c\x1b[?62;c";
const std::string kXtermFirst = "\x1b[>41;379;0c\x1b[?64;1;2c";

// Everything the child learns goes back through a pipe, as text.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void say(const std::string& text) const { (void)!::write(fds[1], text.data(), text.size()); }
    std::string heard() {
        close(fds[1]);
        fds[1] = -1;
        std::string all;
        char buffer[256];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
};

std::string describe(const InputEvent& e) {
    char text[64];
    std::snprintf(text, sizeof text, "%02x/%02x/%02x%s ", e.virtual_key, e.control_state,
                  e.character, e.key_down ? "" : "up");
    return text;
}

TEST(PosixConsole, OpensTheControllingTerminalWhateverStandardInputIs) {
    PtyChild child = PtyChild::spawn(
        [] {
            const Handle h = console_open();
            return h != kInvalidHandle && isatty(static_cast<int>(h)) ? 0 : kFailed;
        },
        {.stdio_on_pty = false, .stdin_path = "/dev/null"});
    ASSERT_TRUE(child.started());
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixConsole, WithoutAControllingTerminalOpenGivesTheInvalidHandle) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();  // a new session has no controlling terminal
        const Handle h = console_open();
        ConsoleMode mode;
        InputEvent event;
        const bool fails = h == kInvalidHandle && !console_get_mode(h, mode) &&
                           !console_set_raw_mode(h, mode) && !console_read_event(h, event);
        posix::write_coverage();
        _exit(fails ? 0 : kFailed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixConsole, ModeZeroDeliversControlKeysAndSequencesAsKeysAndTheModeComesBackWhole) {
    Pipe report;
    PtyChild child = PtyChild::spawn([&report] {
        const Handle h = console_open();
        ConsoleMode saved;
        if (!console_get_mode(h, saved) || !console_set_raw_mode(h, saved)) return kFailed;
        report.say("ready ");
        InputEvent e;
        for (int i = 0; i < 9; ++i) {
            if (!console_read_event(h, e)) return kFailed + 1;
            report.say(describe(e));
        }
        return console_set_mode(h, saved) ? 0 : kFailed + 2;
    });
    ASSERT_TRUE(child.started());
    const termios before = child.initial_mode();
    // The child speaks through the pipe; the terminal carries only the keys.
    std::string heard;
    const auto hear = [&](std::size_t count) {
        char buffer[256];
        while (heard.size() < count) {
            const ssize_t n = ::read(report.fds[0], buffer, sizeof buffer);
            if (n <= 0) return false;
            heard.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    };
    ASSERT_TRUE(hear(6));
    const termios during = child.mode();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);

    // Ctrl+C, Enter, Ctrl+Z, Ctrl+S, Ctrl+Q, Up, F1 in one write; then a lone Esc, and a key only
    // once the Esc has been taken, so that the two cannot meet within the delay.
    ASSERT_TRUE(child.send("\x03\r\x1a\x13\x11\x1b[A\x1bOP\x1b"));
    ASSERT_TRUE(hear(6 + 8 * 9));
    ASSERT_TRUE(child.send("q"));
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(heard + report.heard(),
              "ready 43/08/03 0d/00/0d 5a/08/1a 53/08/13 51/08/11 26/00/00 70/00/00 1b/00/1b "
              "51/00/71 ");
    EXPECT_TRUE(same_mode(child.mode(), before));
    EXPECT_EQ(child.output(),
              kQuery);  // nothing echoed, nothing asked of a terminal that is silent
}

// The terminal's side of the exchange: once each round's queries have come, its answer is typed
// (replies, and keys pressed meanwhile); once the wait is on, `keys`.  The child reports the events
// it read.
struct Round {
    std::string query;
    std::string answer;
};
struct Exchange {
    const char* name;
    std::vector<Round> rounds;
    std::string keys;
    std::string later;     // typed once the keys have had time to be taken
    int events;            // how many events the child reads
    std::string reported;  // virtual key/control state/character of each
    std::string written;   // everything the console wrote to the terminal after the first round
    const char* term = nullptr;  // TERM for the child; nullptr: as it is
};

// A loaded machine may hold the answer back past the reply wait: the console then rightly keeps
// the default modes, having written the query alone.  Such a run says so and is run again.
constexpr int kAttempts = 3;
bool answered_late(const std::vector<Round>& rounds, const std::string& output) {
    std::string expected;
    for (const Round& r : rounds) expected += r.query;
    return output.substr(0, expected.size()) != expected;
}

// False when the answer came too late to count.
bool run_exchange_once(const Exchange& c) {
    Pipe report;
    PtyChild child = PtyChild::spawn([&report, &c] {
        if (c.term != nullptr) setenv("TERM", c.term, 1);
        const Handle h = console_open();
        ConsoleMode saved;
        if (!console_get_mode(h, saved) || !console_set_raw_mode(h, saved)) return kFailed;
        report.say("ready ");
        InputEvent e;
        for (int i = 0; i < c.events; ++i) {
            if (!console_read_event(h, e)) return kFailed + 1;
            report.say(describe(e));
        }
        return console_set_mode(h, saved) ? 0 : kFailed + 2;
    });
    EXPECT_TRUE(child.started());
    const termios before = child.initial_mode();
    std::string asked;
    for (const Round& round : c.rounds) {
        asked += round.query;
        if (!child.wait_for(asked, std::chrono::seconds(2))) break;
        EXPECT_TRUE(child.send(round.answer));
    }
    char ready[6];
    EXPECT_EQ(::read(report.fds[0], ready, sizeof ready), 6);
    EXPECT_TRUE(child.send(c.keys));
    if (!c.later.empty()) {
        usleep(200 * 1000);
        EXPECT_TRUE(child.send(c.later));
    }
    const int status = child.wait();
    if (answered_late(c.rounds, child.output())) return false;
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(report.heard(), c.reported);
    EXPECT_EQ(child.output(), kQuery + c.written);
    EXPECT_TRUE(same_mode(child.mode(), before));
    EXPECT_EQ(child.unread(), 0);
    return true;
}

void run_exchange(const Exchange& c) {
    SCOPED_TRACE(c.name);
    bool counted = false;
    for (int attempt = 0; attempt < kAttempts && !counted; ++attempt)
        counted = run_exchange_once(c);
    EXPECT_TRUE(counted) << "the answer came too late every time";
}

TEST(PosixConsole, AsksForTheBestKeyboardModeTheTerminalAnswersToAndSetsItBack) {
    const Exchange cases[] = {
        // kitty: the keyboard protocol is pushed with flags 1+8 and popped.  Esc is CSI 27 u,
        // modifier keys pressed alone are events, Ctrl+Backspace and Ctrl+H differ.  An ESC is
        // never a key alone: the rest of its sequence is waited for longer.
        {"keyboard protocol",
         {{kQuery, kKittyFirst},
          {kModeQuery, "\x1b[?0u\x1b[?62;c"},
          {"\x1b[>9u" + kMark, "\x1b[?62;c"}},
         "\x1b[57441;2u\x1b",
         "[27u\x1b[127;5u\x1b[104;5u",
         4,
         "10/10/00 1b/00/1b 08/08/08 48/08/08 ",
         kModeQuery + "\x1b[>9u" + kMark + "\x1b[<u"},
        // xterm: modifyOtherKeys is known, so it is set to 2 and back to the value it had; a lone
        // 08 is then Ctrl+Backspace, Ctrl+H comes as a sequence.  Its keypad: numLock handling
        // off and the application keypad on, each only where it is not so already.
        {"modifyOtherKeys",
         {{kQuery, kXtermFirst},
          {kXtermModeQuery, "\x1b[>4;1m\x1b[?1035;1$y\x1b[?66;2$y\x1b[?64;1;2c"},
          {"\x1b[>4;2m\x1b[?1035l\x1b=" + kMark, "\x1b[?64;1;2c"}},
         "\x08\x7f\x1b[27;5;104~\x1bO5w",
         "",
         4,
         "08/08/7f 08/00/08 48/08/08 67/08/37 ",
         kXtermModeQuery + "\x1b[>4;2m\x1b[?1035l\x1b=" + kMark + "\x1b[>4;1m\x1b[?1035h\x1b>"},
        // A terminal that reads private markers but does not answer the modifyOtherKeys query
        // (tmux) may know the mode or not: it is asked for and reset, and the bytes are read as
        // in the default modes.
        {"secondary device attributes only",
         {{kQuery, "\x1b[>84;0;0c\x1b[?1;2c"},
          {kModeQuery, "\x1b[?1;2c"},
          {"\x1b[>4;2m" + kMark, "\x1b[?1;2c"}},
         "\x08\x1b[27;5;104~",
         "",
         2,
         "08/00/08 48/08/08 ",
         kModeQuery + "\x1b[>4;2m" + kMark + "\x1b[>4m"},
        // A terminal that answers only the primary device attributes (st, the Linux console) is
        // asked nothing more: nothing it could misread.
        {"primary device attributes only", {{kQuery, "\x1b[?6c"}}, "\x08", "", 1, "08/00/08 ", ""},
        // A key pressed while the replies are on their way is the key: the terminal is asked
        // nothing more, and the keys after it are kept, in order, among the replies.
        {"keys between the replies",
         {{kQuery, "a\x1b[>1;4000;29c\x1b[A\x1b[?62c"}},
         "b\x1b[100u",
         "",
         4,
         "41/00/61 26/00/00 42/00/62 44/00/64 ",
         ""},
        // Ctrl+H typed before xterm took modifyOtherKeys is Ctrl+H (Backspace's 08), not
        // Ctrl+Backspace.
        {"Ctrl+H typed before the request",
         {{kQuery, kXtermFirst},
          {kXtermModeQuery, "\x1b[>4;0m\x1b[?64;1;2c"},
          {"\x1b[>4;2m" + kMark, "\x08\x1b[?64;1;2c"}},
         "\x08",
         "",
         2,
         "08/00/08 08/08/7f ",
         kXtermModeQuery + "\x1b[>4;2m" + kMark + "\x1b[>4;0m"},
        // Esc typed in kitty's legacy mode, right before its replies, is Esc, at once (no key
        // sends Alt with a reply), and the key: nothing more is asked.
        {"Esc typed before the replies",
         {{kQuery, "\x1b" + kKittyFirst}},
         "\x1b[113u",
         "",
         2,
         "1b/00/1b 51/00/71 ",
         ""},
        // In the default modes a lone ESC is Esc once the delay has passed.
        {"default modes", {}, "\x1b", "[A", 3, "1b/00/1b db/00/5b 41/10/41 ", ""},
        // Replies after the wait for them has ended are no keys; an Esc just before one is Esc.
        {"late replies", {}, "\x1b[>1;2c\x1b[?64;1c\x1b[>4;0mq", "", 1, "51/00/71 ", ""},
        {"Esc before a late reply", {}, "\x1b\x1b[?64;1cq", "", 2, "1b/00/1b 51/00/71 ", ""},
        // The terminal's identity decides what CSI 29 ~ is: xterm's Menu key (an event without a
        // row in the key table), rxvt's Shift+F6.  Where the answers do not say, TERM does.
        {"xterm's Menu key",
         {{kQuery, kXtermFirst},
          {kXtermModeQuery, "\x1b[>4;0m\x1b[?64;1;2c"},
          {"\x1b[>4;2m" + kMark, "\x1b[?64;1;2c"}},
         "\x1b[29~",
         "",
         1,
         "5d/00/00 ",
         kXtermModeQuery + "\x1b[>4;2m" + kMark + "\x1b[>4;0m"},
        {"rxvt's Shift+F6",
         {{kQuery, "\x1b[>85;95;0c\x1b[?1;2c"},
          {kModeQuery, "\x1b[?1;2c"},
          {"\x1b[>4;2m" + kMark, "\x1b[?1;2c"}},
         "\x1b[29~",
         "",
         1,
         "75/10/00 ",
         kModeQuery + "\x1b[>4;2m" + kMark + "\x1b[>4m",
         "xterm-256color"},
        {"TERM names st, which answers only the primary attributes",
         {{kQuery, "\x1b[?6c"}},
         "\x1b[25~\x1b[4h",
         "",
         2,
         "7c/00/00 2d/00/00 ",
         "",
         "st-256color"},
        {"TERM names rxvt", {{kQuery, "\x1b[?6c"}}, "\x1b[25~", "", 1, "72/10/00 ", "", "rxvt"},
    };
    for (const Exchange& c : cases) run_exchange(c);
}

TEST(PosixConsole, GuardIsInPlaceOnlyInModeZeroAndLeavesIgnoredSignalsIgnored) {
    PtyChild child = PtyChild::spawn([] {
        signal(SIGHUP, SIG_IGN);
        const Handle h = console_open();
        ConsoleMode saved;
        if (!console_get_mode(h, saved) || !console_set_raw_mode(h, saved)) return kFailed;
        struct sigaction a {};
        sigaction(SIGTERM, nullptr, &a);
        if (a.sa_handler == SIG_DFL) return kFailed + 1;
        sigaction(SIGHUP, nullptr, &a);
        if (a.sa_handler != SIG_IGN) return kFailed + 2;
        if (!console_set_mode(h, saved)) return kFailed + 3;
        for (int s : {SIGTERM, SIGINT, SIGQUIT}) {
            sigaction(s, nullptr, &a);
            if (a.sa_handler != SIG_DFL) return kFailed + 4;
        }
        return 0;
    });
    ASSERT_TRUE(child.started());
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A terminal as the signal cases play it: none, kitty or xterm.
enum class Persona { silent, kitty, xterm };

// Answers each round of the exchange as the persona would; false when a round's queries did not
// come in time.
bool answer_rounds(PtyChild& child, Persona persona) {
    if (persona == Persona::silent) return child.wait_for(kQuery);
    const bool kitty = persona == Persona::kitty;
    const std::vector<Round> rounds = {
        {kQuery, kitty ? kKittyFirst : kXtermFirst},
        {kitty ? kModeQuery : kXtermModeQuery, kitty ? "\x1b[?0u\x1b[?62c" : "\x1b[>4;0m\x1b[?62c"},
        {(kitty ? "\x1b[>9u" : "\x1b[>4;2m") + kMark, "\x1b[?62c"},
    };
    std::string asked;
    for (const Round& round : rounds) {
        asked += round.query;
        if (!child.wait_for(asked, std::chrono::seconds(2)) || !child.send(round.answer))
            return false;
    }
    return true;
}

// What the console writes to the persona from the start to the end of the wait.
std::string written_to(Persona persona) {
    switch (persona) {
        case Persona::silent: return kQuery;
        case Persona::kitty: return kQuery + kModeQuery + "\x1b[>9u" + kMark + "\x1b[<u";
        case Persona::xterm: return kQuery + kXtermModeQuery + "\x1b[>4;2m" + kMark + "\x1b[>4;0m";
    }
    return "";
}

// One run of the signal case: false when the answer came too late to count.
bool signal_during_the_wait(int signal, bool by_break_key, Persona persona) {
    Pipe report;
    PtyChild child = PtyChild::spawn([&report] {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        const Handle h = console_open();
        ConsoleMode saved;
        if (!console_get_mode(h, saved) || !console_set_raw_mode(h, saved)) return kFailed;
        report.say("r");
        InputEvent e;
        while (console_read_event(h, e)) {
        }
        return kFailed + 1;
    });
    EXPECT_TRUE(child.started());
    const termios before = child.initial_mode();
    if (!answer_rounds(child, persona)) return false;
    char ready;
    EXPECT_EQ(::read(report.fds[0], &ready, 1), 1);
    EXPECT_FALSE(same_mode(child.mode(), before));
    if (by_break_key)
        EXPECT_TRUE(child.send("\x1c"));
    else
        EXPECT_EQ(kill(child.pid(), signal), 0);
    const int status = child.wait();
    std::string output = child.output();
    const std::string expected = written_to(persona);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(same_mode(child.mode(), before));
    // Under qemu-user the emulator itself reports a core-dumping signal on the terminal.
    output = output.substr(0, output.find("qemu: uncaught target signal"));
    EXPECT_EQ(output, expected);
    return true;
}

TEST(PosixConsole, SignalDuringModeZeroSetsTheSavedModeBackThenEndsTheProcessByIt) {
    struct Case {
        int signal;
        bool by_break_key;  // Ctrl+\ typed at the terminal rather than kill()
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, false},
                         Case{SIGQUIT, false}, Case{SIGQUIT, true}}) {
        // A terminal that answers nothing, one with the keyboard protocol, one with
        // modifyOtherKeys.
        for (const Persona persona : {Persona::silent, Persona::kitty, Persona::xterm}) {
            SCOPED_TRACE(::testing::Message()
                         << "signal " << c.signal << (c.by_break_key ? " by key" : "")
                         << " persona " << static_cast<int>(persona));
            bool counted = false;
            for (int attempt = 0; attempt < kAttempts && !counted; ++attempt)
                counted = signal_during_the_wait(c.signal, c.by_break_key, persona);
            EXPECT_TRUE(counted) << "the answer came too late every time";
        }
    }
}

TEST(PosixConsole, SignalWhileTheRepliesAreAwaitedEndsTheProcessWithNothingToSetBack) {
    Pipe report;
    PtyChild child = PtyChild::spawn([] {
        const Handle h = console_open();
        ConsoleMode saved;
        if (!console_get_mode(h, saved) || !console_set_raw_mode(h, saved)) return kFailed;
        return kFailed + 1;
    });
    ASSERT_TRUE(child.started());
    const termios before = child.initial_mode();
    ASSERT_TRUE(child.wait_for(kQuery));
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(same_mode(child.mode(), before));
    EXPECT_EQ(child.output(), kQuery);
}

}  // namespace
}  // namespace quadratic::platform
