// The whole program at a terminal: typed coefficients, then the key whose code is the exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dialogue_texts.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"

namespace quadratic {
namespace {

using testing::PtyChild;
using testing::same_mode;

// The terminal adds its own carriage return to each line end, so the texts are matched without one.
using testing::kLastLine;

// The terminal side is the POSIX console's: the tests run the native program, or a POSIX build
// under a runner that says so (QUADRATIC_RUNNER_POSIX, as qemu-user for aarch64 does).
std::vector<std::string> terminal_program() { return testing::program_command(""); }

// Waits until the key wait has switched the terminal to mode 0.
bool in_mode_zero(PtyChild& child) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (!(child.mode().c_lflag & ICANON)) return true;
        if (!child.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Starts the program and waits for its prompt; `before` is the terminal's mode at the start.
PtyChild at_prompt(termios& before) {
    PtyChild child = PtyChild::exec(terminal_program());
    before = child.mode();
    EXPECT_TRUE(child.wait_for("chlen"));
    return child;
}

// Starts the program, types the coefficients and waits for the key wait.
PtyChild at_key_wait(termios& before) {
    PtyChild child = at_prompt(before);
    EXPECT_TRUE(child.send("1 -3 2\r"));
    EXPECT_TRUE(child.wait_for(kLastLine));
    EXPECT_TRUE(in_mode_zero(child));
    return child;
}

TEST(ProgramAtTerminal, KeyGivesItsCodeAsExitStatusAndTheModeComesBack) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const struct {
        const char* name;
        std::string bytes;
        int status;
    } keys[] = {
        {"q", "q", 113},        {"Enter", "\r", 13},        {"Ctrl+C", "\x03", 3},
        {"F1", "\x1bOP", 0},    {"Esc", "\x1b", 27},        {"Alt+x", "\x1bx", 0},
        {"Ctrl+Z", "\x1a", 26}, {"Up, xterm", "\x1b[A", 0},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        termios before{};
        PtyChild child = at_key_wait(before);
        ASSERT_TRUE(child.send(key.bytes));
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), key.status);
        EXPECT_TRUE(same_mode(child.mode(), before));
        std::string after =
            child.output().substr(child.output().find(kLastLine) + kLastLine.size());
        std::erase_if(after, [](char ch) { return ch == '\r' || ch == '\n'; });
        // Only the first query, which this terminal leaves unanswered, or nothing where the key
        // came before it: no echo.
        EXPECT_TRUE(after == "\x1b[>c\x1b[c" || after.empty()) << "the key was echoed: " << after;
    }
}

TEST(ProgramAtTerminal, KeyTypedAheadEndsTheWaitAtOnce) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    termios before{};
    PtyChild child = at_prompt(before);
    ASSERT_TRUE(child.send("1 -3 2\rz"));
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 'z');
    EXPECT_NE(child.output().find("x2=1"), std::string::npos) << child.output();
    EXPECT_TRUE(same_mode(child.mode(), before));
}

TEST(ProgramAtTerminal, StandardInputFromAFileStillWaitsForTheTerminalsKey) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const std::string input = ::testing::TempDir() + "quadratic-pty-input";
    std::ofstream(input) << "1 -3 2\n";
    PtyChild child =
        PtyChild::exec(terminal_program(), {.stdio_on_pty = true, .stdin_path = input});
    ASSERT_TRUE(child.wait_for(kLastLine));
    ASSERT_TRUE(in_mode_zero(child));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(child.running());
    ASSERT_TRUE(child.send("k"));
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 'k');
    std::remove(input.c_str());
}

TEST(ProgramAtTerminal, BreakKeyOrTerminationDuringTheWaitEndsByTheSignalWithTheModeBack) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    for (const bool by_break_key : {true, false}) {
        SCOPED_TRACE(by_break_key ? "Ctrl+\\" : "SIGTERM");
        termios before{};
        PtyChild child = at_key_wait(before);
        if (by_break_key)
            ASSERT_TRUE(child.send("\x1c"));
        else
            ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), by_break_key ? SIGQUIT : SIGTERM);
        EXPECT_TRUE(same_mode(child.mode(), before));
    }
}

TEST(ProgramAtTerminal, CtrlCWhileTheCoefficientsAreTypedEndsTheProcessAtOnce) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    termios before{};
    PtyChild child = at_prompt(before);
    ASSERT_TRUE(child.send("1 -3"));
    ASSERT_TRUE(child.send("\x03"));
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(child.output().find("x1="), std::string::npos) << child.output();
    EXPECT_TRUE(same_mode(child.mode(), before));
}

// The terminal goes away (its window is closed) after the first bytes of a key's sequence: the wait
// cannot finish the key.  With SIGHUP at its default the hang-up ends the process by that signal;
// with SIGHUP ignored (nohup) the next read finds the terminal gone and the wait gives -1.
TEST(ProgramAtTerminal, HangUpInTheMiddleOfAKeySequence) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP by default");
        PtyChild child =
            PtyChild::exec(terminal_program(),
                           {.stdio_on_pty = true, .stdin_path = "", .hangup_ignored = ignored});
        ASSERT_TRUE(child.wait_for("chlen"));
        ASSERT_TRUE(child.send("1 -3 2\r"));
        ASSERT_TRUE(child.wait_for(kLastLine));
        ASSERT_TRUE(in_mode_zero(child));
        // The start of Up (ESC [ A), taken by the wait, which then waits up to the lone-ESC delay
        // (50 ms) for the rest.  The terminal passes typed bytes on a moment later: they are taken
        // once they have arrived and none is left unread.
        ASSERT_TRUE(child.send("\x1b["));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 1000 && child.unread() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(child.unread(), 0);
        child.hang_up();
        const int status = child.wait();
        if (ignored) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 255);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGHUP);
        }
    }
}

// A standard handle closed by the shell stays closed: the terminal that the key wait opens never
// takes its number.  Closed input is the end of input at once (the invalid-operation fault of the
// unwritten coefficients, status 144), with nothing read from the terminal; closed output or error
// sends the dialogue or the square-root reports nowhere.
TEST(ProgramAtTerminal, ClosedStandardHandleStaysClosed) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const auto closing = [](int fd) {
        PtyChild::Options options;
        options.closed_descriptor = fd;
        return options;
    };
    const std::string prompt = "vvedite glavniy kooficent, credniy kooficent i svobodniy chlen";
    {
        SCOPED_TRACE("<&-");
        PtyChild child = PtyChild::exec(terminal_program(), closing(0));
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0x90);
        std::string out = child.output();
        std::erase(out, '\r');  // the terminal adds its own before each line feed
        EXPECT_EQ(out, prompt + "\n\nfloating-point fault: invalid operation\n");
        EXPECT_EQ(child.unread(), 0);
    }
    for (const int closed : {1, 2}) {
        SCOPED_TRACE(closed == 1 ? ">&-" : "2>&-");
        termios before{};
        PtyChild child = PtyChild::exec(terminal_program(), closing(closed));
        before = child.mode();
        if (closed == 2) {
            ASSERT_TRUE(child.wait_for(prompt));
        }
        ASSERT_TRUE(child.send("1 1 1\r"));
        ASSERT_TRUE(in_mode_zero(child));
        ASSERT_TRUE(child.send("q"));
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 'q');
        EXPECT_TRUE(same_mode(child.mode(), before));
        const std::string& out = child.output();
        EXPECT_EQ(out.find("sqrt: DOMAIN") == std::string::npos, closed == 2) << out;
        EXPECT_EQ(out.find("x1=") == std::string::npos, closed == 1) << out;
        EXPECT_EQ(out.find(prompt) == std::string::npos, closed == 1) << out;
    }
}

TEST(ProgramWithoutTerminal, EndsAtOnceWithStatus255) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const auto start = std::chrono::steady_clock::now();
    const testing::RunResult r = testing::run_program("1 -3 2\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
}

}  // namespace
}  // namespace quadratic
