// The POSIX console under a pseudo-terminal: the device, mode 0, the events, the signal guard.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/posix/coverage.h"
#include "tests/support/pty.h"

namespace quadratic::platform {
namespace {

using quadratic::testing::PtyChild;
using quadratic::testing::same_mode;

constexpr int kFailed = 100;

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
    EXPECT_EQ(child.output(), "");  // nothing echoed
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

TEST(PosixConsole, SignalDuringModeZeroSetsTheSavedModeBackThenEndsTheProcessByIt) {
    struct Case {
        int signal;
        bool by_break_key;  // Ctrl+\ typed at the terminal rather than kill()
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, false},
                         Case{SIGQUIT, false}, Case{SIGQUIT, true}}) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.signal << (c.by_break_key ? " by key" : ""));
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
        ASSERT_TRUE(child.started());
        const termios before = child.initial_mode();
        char ready;
        ASSERT_EQ(::read(report.fds[0], &ready, 1), 1);
        ASSERT_FALSE(same_mode(child.mode(), before));
        if (c.by_break_key)
            ASSERT_TRUE(child.send("\x1c"));
        else
            ASSERT_EQ(kill(child.pid(), c.signal), 0);
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_TRUE(same_mode(child.mode(), before));
    }
}

}  // namespace
}  // namespace quadratic::platform
