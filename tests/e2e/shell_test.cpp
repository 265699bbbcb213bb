// The program as a shell user runs it: jobs of a real bash with job control on a pseudo-terminal,
// whose terminal answers the key wait's queries as kitty or xterm do.  A job started in the
// background, stopped and continued with bg and fg, a paste with a command after the key, a
// terminal whose output is stopped: each run checks the exit status, the terminal's mode after the
// program, that every push of a keyboard mode is popped once, and that what was typed after the
// key reaches the shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace quadratic {
namespace {

using testing::Key;
using testing::Persona;
using testing::PtyChild;
using testing::ScriptedTerminal;
using Clock = std::chrono::steady_clock;

const Persona kKitty{.name = "kitty", .secondary = true, .kitty = true};
const Persona kXterm{
    .name = "xterm", .secondary = true, .modify_other_keys = true, .mode_reports = true};

std::string program() { return testing::program_command("").back(); }

// An interactive bash with job control on the terminal, with no start-up files.
class Shell {
public:
    explicit Shell(const Persona& persona)
        : child_(PtyChild::exec({"env", "PS1=$ ", "INPUTRC=/dev/null", "HISTFILE=/dev/null", "bash",
                                 "--norc", "--noprofile", "-i"})),
          terminal_(child_, persona, {}) {}
    ~Shell() {
        if (child_.running()) {
            child_.send("exit\r");
            terminal_.run_until_end(2000);
        }
    }

    PtyChild& child() { return child_; }
    ScriptedTerminal& terminal() { return terminal_; }

    // Runs the terminal until `text` has come out after what was found before; false after `ms`.
    bool until(const std::string& text, int ms = 5000) {
        const auto limit = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < limit) {
            const std::size_t at = child_.output().find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            terminal_.run_for(5);
        }
        return false;
    }
    // What came out after `text` up to the end of its line.
    std::string rest_of_line_after(const std::string& text) {
        if (!until(text)) return "";
        const std::size_t end = child_.output().find_first_of("\r\n", seen_);
        if (end == std::string::npos) return "";
        return child_.output().substr(seen_, end - seen_);
    }
    void line(const std::string& command) { child_.send(command + "\r"); }

    // The terminal's mode as the shell's commands see it.
    std::string mode() {
        line("echo mode$((1+1))=$(stty -g)=");
        const std::string seen = rest_of_line_after("mode2=");
        return seen.substr(0, seen.find('='));
    }
    // Runs the terminal until the wait has asked for its keyboard mode and the terminal is quiet.
    bool pushed() {
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < limit && terminal_.pushes() + terminal_.modify_other_keys() == 0)
            terminal_.run_for(5);
        terminal_.run_for(300);
        return terminal_.stack_depth() + terminal_.modify_other_keys() > 0;
    }
    // Runs the program from this shell with its coefficients typed, until it waits for the key
    // with the keyboard mode pushed.
    bool at_key_wait(const std::string& command) {
        line(command);
        return until("chlen") && child_.send("1 -3 2\r") && pushed();
    }
    // Whether the key wait has asked the terminal anything.
    bool asked() const {
        for (const std::string& s : terminal_.sequences())
            if (s == "\x1b[c" || s == "\x1b[>c") return true;
        return false;
    }
    // The job in the terminal's foreground.
    pid_t job() const { return tcgetpgrp(child_.master()); }

private:
    PtyChild child_;
    ScriptedTerminal terminal_;
    std::size_t seen_ = 0;
};

// Whether a process runs (it has neither ended nor stopped), by its state in /proc.
bool running(pid_t pid) {
    // Read with read(2): the process may end between the open and the read, which fails then
    // (ESRCH), and a stream's buffer would throw for it.
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char bytes[512];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    const std::string all(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::size_t end = all.rfind(')');
    if (end == std::string::npos || end + 2 >= all.size()) return false;
    const char state = all[end + 2];
    return state != 'Z' && state != 'T' && state != 'X';
}

// `program < coefficients &`: the job writes its dialogue, then stops at the key wait as a
// background job does, without a byte to the terminal or a change of its mode: the shell's next
// command runs as typed.  Brought to the foreground, it asks the terminal and waits for the key.
TEST(ShellJobs, StartedInTheBackgroundItStopsUntilBroughtToTheForeground) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const testing::TempDir dir("quadratic-shell");
    const std::string coefficients = dir.file("coefficients");
    std::ofstream(coefficients) << "1 -3 2\n";
    Shell shell(kKitty);
    ASSERT_TRUE(shell.until("$ "));
    const std::string mode = shell.mode();
    shell.line(program() + " < " + coefficients + " &");
    ASSERT_TRUE(shell.until("any key"));
    shell.terminal().run_for(500);
    shell.line("echo MARK$((40+2))");
    ASSERT_TRUE(shell.until("MARK42")) << shell.child().output();
    EXPECT_EQ(shell.child().output().find("not found"), std::string::npos)
        << shell.child().output();
    EXPECT_FALSE(shell.asked()) << "a background job asked the terminal";
    EXPECT_EQ(shell.mode(), mode);
    shell.line("fg");
    ASSERT_TRUE(shell.pushed()) << "not asked in the foreground";
    shell.terminal().type_with(Key::q, "echo status=$?\r");
    ASSERT_TRUE(shell.until("status=113")) << shell.child().output();
    EXPECT_NE(shell.child().output().find("Stopped"), std::string::npos);
    EXPECT_EQ(shell.mode(), mode);
    testing::expect_keyboard_modes_back(shell.terminal());
}

// A paste of the coefficients, the key and a command: the key ends the wait and the command runs
// in the shell; the same with the key and the command pasted in the wait.
TEST(ShellJobs, APasteWithACommandAfterTheKeyRunsTheCommand) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    for (const bool in_the_wait : {false, true}) {
        SCOPED_TRACE(in_the_wait ? "pasted in the wait" : "pasted with the coefficients");
        Shell shell(kXterm);
        ASSERT_TRUE(shell.until("$ "));
        const std::string mode = shell.mode();
        shell.line(program() + "; echo status=$? $(stty -g)=");
        ASSERT_TRUE(shell.until("chlen"));
        if (in_the_wait) {
            ASSERT_TRUE(shell.child().send("1 -3 2\r"));
            ASSERT_TRUE(shell.pushed());
            ASSERT_TRUE(shell.child().send("qecho AFTER$((3+4))\r"));
        } else {
            ASSERT_TRUE(shell.child().send("1 -3 2\rqecho AFTER$((3+4))\r"));
        }
        EXPECT_EQ(shell.rest_of_line_after("status="), "113 " + mode + "=");
        ASSERT_TRUE(shell.until("AFTER7")) << shell.child().output();
        testing::expect_keyboard_modes_back(shell.terminal());
    }
}

// Ctrl+Z is a key in the wait, so the stop comes from outside (kill -TSTP).  Stopped, the terminal
// is the shell's; bg lets the job go on in the background, where its read stops it again; fg
// brings it back, and a Ctrl+H typed with the fg, before the terminal has taken the keyboard
// mode again, is read as the terminal sent it: 8.
TEST(ShellJobs, StoppedAndContinuedWithBgAndFg) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    Shell shell(kXterm);
    ASSERT_TRUE(shell.until("$ "));
    const std::string mode = shell.mode();
    ASSERT_TRUE(shell.at_key_wait(program()));
    ASSERT_EQ(kill(-shell.job(), SIGTSTP), 0);
    ASSERT_TRUE(shell.until("Stopped")) << shell.child().output();
    EXPECT_EQ(shell.terminal().modify_other_keys(), 0) << "stopped with the keyboard mode";
    EXPECT_EQ(shell.mode(), mode);
    shell.line("bg");
    // The shell tells of the job's stop before its next prompt.
    shell.terminal().run_for(300);
    shell.line("");
    ASSERT_TRUE(shell.until("Stopped")) << shell.child().output();
    EXPECT_EQ(shell.terminal().modify_other_keys(), 0) << "set up again in the background";
    ASSERT_TRUE(shell.child().send("fg\r\x08"));
    shell.terminal().run_for(500);
    shell.line("echo status=$?");
    ASSERT_TRUE(shell.until("status=8")) << shell.child().output();
    EXPECT_EQ(shell.mode(), mode);
    testing::expect_keyboard_modes_back(shell.terminal());
}

// The terminal's output stopped (a terminal that no longer reads): a signal that ends or stops
// the program still does so, the bytes that set the terminal back waiting a bounded time.  When
// the output goes on within that time they are written; when it does not, the keyboard mode stays
// pushed, the one thing that cannot be helped.
TEST(ShellJobs, SignalsWhileTheTerminalsOutputIsStopped) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const struct {
        const char* name;
        int signal;
        int resume_ms;  // when the output goes on again
        bool popped;
    } cases[] = {
        {"SIGTERM, output back at once", SIGTERM, 300, true},
        {"SIGTERM, output back late", SIGTERM, 2500, false},
        {"SIGHUP, output back late", SIGHUP, 2500, false},
        {"SIGTSTP, output back late", SIGTSTP, 2500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell(kKitty);
        ASSERT_TRUE(shell.until("$ "));
        const std::string mode = shell.mode();
        ASSERT_TRUE(shell.at_key_wait(program()));
        const pid_t job = shell.job();
        ASSERT_TRUE(shell.child().stop_output());
        const auto sent = Clock::now();
        ASSERT_EQ(kill(job, c.signal), 0);
        // The job has ended or stopped (the shell cannot take the terminal back before the
        // output goes on: it waits for the output to drain).
        const auto resume = sent + std::chrono::milliseconds(c.resume_ms);
        bool resumed = false;
        std::chrono::milliseconds took{5000};
        while (Clock::now() - sent < std::chrono::seconds(5) &&
               (!resumed || took.count() == 5000)) {
            if (took.count() == 5000 && !running(job))
                took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
            if (!resumed && Clock::now() >= resume) resumed = shell.child().start_output();
            usleep(1000);
        }
        // Within the bounded wait for the output, whose end the signal meets.
        EXPECT_LT(took.count(), c.popped ? 1000 : 2000) << "the signal did nothing";
        if (c.signal == SIGTSTP) {
            ASSERT_TRUE(shell.until("Stopped")) << shell.child().output();
            EXPECT_EQ(shell.mode(), mode);
            shell.line("fg");
            shell.terminal().run_for(300);
            shell.terminal().type_with(Key::q, "echo status=$?\r");
            ASSERT_TRUE(shell.until("status=113")) << shell.child().output();
        } else {
            shell.line("echo status=$?");
            ASSERT_TRUE(shell.until("status=" + std::to_string(128 + c.signal)))
                << shell.child().output();
            EXPECT_EQ(shell.mode(), mode);
        }
        EXPECT_EQ(shell.terminal().pops(), shell.terminal().pushes() - (c.popped ? 0 : 1));
    }
}

}  // namespace
}  // namespace quadratic
