// The whole program at terminals that answer the key wait's queries late, in pieces, at length, in
// another order or not at all, with keys typed before, inside and right after the answers, and
// signals at any moment.  Every run checks the status, the time from the key to the exit, that
// each push of a keyboard mode is matched by exactly one pop and every mode is as before, the
// terminal's mode, that nothing the terminal sent is left unread, and that nothing was sent that
// the terminal would misread.
#include <gtest/gtest.h>

#include <poll.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/seed.h"

namespace quadratic {
namespace {

using testing::Delivery;
using testing::Key;
using testing::Persona;
using testing::PtyChild;
using testing::ScriptedTerminal;
using testing::same_mode;
using Clock = std::chrono::steady_clock;

const Persona kSilent{.name = "silent", .primary = false};
const Persona kSt{.name = "st"};  // the primary device attributes only, as st and the Linux console
const Persona kTmux{.name = "tmux", .secondary = true};
const Persona kKitty{.name = "kitty", .secondary = true, .kitty = true};
const Persona kXterm{
    .name = "xterm", .secondary = true, .modify_other_keys = true, .mode_reports = true};
const Persona kBoth{.name = "both", .secondary = true, .kitty = true, .modify_other_keys = true};
const Persona kDropsMarkers{.name = "drops markers", .drops_markers = true};
const Persona kBothReversed{.name = "both, reversed",
                            .secondary = true,
                            .kitty = true,
                            .modify_other_keys = true,
                            .reversed = true};

// When the key is typed: with the coefficients, inside the next answer, right after it, once the
// exchange has settled, or early (200 ms after the first query, before answers that come late).
enum class Moment { before, inside, right_after, in_the_wait, early };

Delivery plain() { return {}; }
Delivery byte_gaps(int ms) {
    Delivery d;
    d.byte_gap_ms = ms;
    return d;
}
Delivery slow_with_a_pause(int gap_ms, int pause_ms) {
    Delivery d;
    d.byte_gap_ms = gap_ms;
    d.pause_after_first_ms = pause_ms;
    return d;
}
Delivery pause_between(int ms) {
    Delivery d;
    d.pause_after_first_ms = ms;
    return d;
}
Delivery delayed(int ms) {
    Delivery d;
    d.delay_ms = ms;
    return d;
}
Delivery with_garbage(const std::string& garbage) {
    Delivery d;
    d.garbage = garbage;
    return d;
}
Delivery long_answer(std::size_t digits) {
    Delivery d;
    d.long_digits = digits;
    return d;
}
Delivery hang_up_inside() {
    Delivery d;
    d.hang_up_inside = true;
    return d;
}

int code_of(Key key) {
    switch (key) {
        case Key::q: return 'q';
        case Key::escape: return 27;
        case Key::ctrl_h: return 8;
        case Key::keypad_7_ctrl: return 0;  // Ctrl+Home, an extended key
    }
    return -1;
}

std::string typed_before(Key key) {
    switch (key) {
        case Key::q: return "q";
        case Key::escape: return "\x1b";
        case Key::ctrl_h: return "\x08";
        case Key::keypad_7_ctrl: return "7";
    }
    return "";
}

struct Started {
    PtyChild child;
    termios before{};
};

// Starts the program and types the coefficients.
Started start(const std::string& typed_with_coefficients = "",
              const testing::PtyOptions& options = {}) {
    Started run{PtyChild::exec(testing::program_command(""), options), {}};
    run.before = run.child.mode();
    EXPECT_TRUE(run.child.wait_for("chlen"));
    EXPECT_TRUE(run.child.send("1 -3 2\r" + typed_with_coefficients));
    return run;
}

// Runs the terminal until the exchange has settled: the answers are out and the console has had
// time to go on (a silent terminal: past every wait for answers).
void settle(ScriptedTerminal& terminal, PtyChild& child) {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < limit && child.running()) {
        terminal.run_for(20);
        if (!terminal.queried() || !terminal.idle()) continue;
        const auto quiet = Clock::now() - terminal.last_written();
        const auto since_query = Clock::now() - terminal.first_query();
        if (quiet > std::chrono::milliseconds(300) && since_query > std::chrono::milliseconds(700))
            return;
    }
}

// What every run must leave: each push popped once, every mode as before, the terminal's mode
// back, and nothing sent that the persona would misread.
void expect_terminal_as_before(const ScriptedTerminal& terminal, PtyChild& child,
                               const termios& before) {
    testing::expect_keyboard_modes_back(terminal);
    EXPECT_TRUE(same_mode(child.mode(), before));
    std::string unknown;
    for (const std::string& s : terminal.unknown()) unknown += s.substr(1) + " ";
    EXPECT_EQ(unknown, "") << "sequences the terminal does not know";
}

struct Case {
    const char* name;
    Persona persona;
    Delivery delivery;
    Moment moment;
    Key key;
};

void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    Started run = start(c.moment == Moment::before ? typed_before(c.key) : "");
    PtyChild& child = run.child;
    ScriptedTerminal terminal(child, c.persona, c.delivery);
    const auto typed_at = Clock::now();
    if (c.moment == Moment::inside) terminal.type_inside_next_answer(c.key);
    if (c.moment == Moment::right_after) terminal.type_after_next_answer(c.key);
    if (c.moment == Moment::in_the_wait) {
        settle(terminal, child);
        terminal.type(c.key);
    }
    if (c.moment == Moment::early) {
        while (!terminal.queried() && child.running()) terminal.run_for(1);
        terminal.run_for(200);
        terminal.type(c.key);
    }
    ASSERT_TRUE(terminal.run_until_end(10000)) << "the program did not end";
    const auto ended = Clock::now();
    const int status = child.wait();
    if (c.delivery.hang_up_inside) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGHUP);
        EXPECT_EQ(terminal.pushes(), terminal.pops());
        return;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), code_of(c.key));
    const auto key_at = c.moment == Moment::before ? typed_at : terminal.key_written();
    // A key typed inside an answer waits for the rest of it, however slowly it comes.
    const auto answer_time = std::chrono::milliseconds(c.delivery.byte_gap_ms * 64);
    EXPECT_LT(ended - key_at,
              std::chrono::seconds(1) + answer_time +
                  (c.moment == Moment::before ? std::chrono::seconds(4) : std::chrono::seconds(0)));
    expect_terminal_as_before(terminal, child, run.before);
    EXPECT_EQ(child.take_unread(), "");
}

TEST(OddTerminals, EveryKeyGivesItsCodeWhateverTheAnswersAndTheirTiming) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const std::string garbage = "\x1b[?;;;;99999999999z\x1b[>0;0;0;0;0;0;0;0;0q\x1b[?1;2$y";
    const Case cases[] = {
        {"no answer", kSilent, plain(), Moment::in_the_wait, Key::escape},
        {"no answer, key before", kSilent, plain(), Moment::before, Key::q},
        {"primary attributes only", kSt, plain(), Moment::in_the_wait, Key::ctrl_h},
        {"primary attributes only, Esc before", kSt, plain(), Moment::before, Key::escape},
        {"secondary attributes", kTmux, plain(), Moment::in_the_wait, Key::ctrl_h},
        {"kitty", kKitty, plain(), Moment::in_the_wait, Key::escape},
        {"kitty, Esc before", kKitty, plain(), Moment::before, Key::escape},
        {"kitty, Esc inside", kKitty, plain(), Moment::inside, Key::escape},
        {"kitty, Esc right after", kKitty, plain(), Moment::right_after, Key::escape},
        {"xterm", kXterm, plain(), Moment::in_the_wait, Key::ctrl_h},
        {"xterm, Ctrl+H before", kXterm, plain(), Moment::before, Key::ctrl_h},
        {"xterm, Ctrl+H inside", kXterm, plain(), Moment::inside, Key::ctrl_h},
        {"xterm, Ctrl+H right after", kXterm, plain(), Moment::right_after, Key::ctrl_h},
        {"xterm, Ctrl+keypad 7", kXterm, plain(), Moment::in_the_wait, Key::keypad_7_ctrl},
        {"both", kBoth, plain(), Moment::in_the_wait, Key::ctrl_h},
        {"both, reversed", kBothReversed, plain(), Moment::in_the_wait, Key::escape},
        {"single bytes 150 ms apart", kSt, byte_gaps(150), Moment::in_the_wait, Key::q},
        {"single bytes 150 ms apart, Esc right after", kSt, byte_gaps(150), Moment::right_after,
         Key::escape},
        {"kitty, single bytes 40 ms apart", kKitty, byte_gaps(40), Moment::in_the_wait,
         Key::escape},
        // Past the round's limit: the rest of the answers comes in the wait.
        {"kitty, single bytes 150 ms apart", kKitty, byte_gaps(150), Moment::in_the_wait, Key::q},
        // The round gives up between two answers; the second comes slowly in the wait, and its
        // ESC is no Esc key.
        {"secondary answer, then a pause, then the primary one slowly", kTmux,
         slow_with_a_pause(100, 300), Moment::in_the_wait, Key::q},
        {"answers at 240 ms", kKitty, delayed(240), Moment::in_the_wait, Key::escape},
        {"answers at 260 ms", kKitty, delayed(260), Moment::in_the_wait, Key::escape},
        {"answers at 260 ms, key before", kXterm, delayed(260), Moment::before, Key::ctrl_h},
        {"garbage", kKitty, with_garbage(garbage), Moment::in_the_wait, Key::q},
        {"garbage, xterm", kXterm, with_garbage(garbage), Moment::right_after, Key::ctrl_h},
        {"10 KB answer", kSt, long_answer(10240), Moment::in_the_wait, Key::q},
        {"10 KB answer, kitty", kKitty, long_answer(10240), Moment::in_the_wait, Key::q},
        {"hang-up inside the answer", kKitty, hang_up_inside(), Moment::in_the_wait, Key::q},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(OddTerminals, EveryAnswerOwedIsAwaitedAndNoneIsAKey) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const Case cases[] = {
        // A terminal that takes CSI > c for CSI c answers twice; the second answer is awaited
        // however late it comes within the exchange, and never taken for a key.
        {"drops markers", kDropsMarkers, plain(), Moment::in_the_wait, Key::q},
        {"drops markers, answers 1 ms apart", kDropsMarkers, pause_between(1), Moment::in_the_wait,
         Key::escape},
        {"drops markers, answers 100 ms apart", kDropsMarkers, pause_between(100),
         Moment::in_the_wait, Key::q},
        {"drops markers, Esc right after", kDropsMarkers, pause_between(100), Moment::right_after,
         Key::escape},
        {"drops markers, 60 ms a byte", kDropsMarkers, byte_gaps(60), Moment::in_the_wait,
         Key::escape},
        // An Esc typed before answers that come late is Esc, and the answers are no keys.
        {"answers at 260 ms, Esc early", kKitty, delayed(260), Moment::early, Key::escape},
        {"answers at 400 ms, Esc early", kXterm, delayed(400), Moment::early, Key::escape},
        {"answers at 600 ms, Esc early", kDropsMarkers, delayed(600), Moment::early, Key::escape},
        {"answers at 300 ms, Ctrl+H early", kXterm, delayed(300), Moment::early, Key::ctrl_h},
        // Within the exchange's bound, however late.
        {"answers at 900 ms, Esc early", kKitty, delayed(900), Moment::early, Key::escape},
    };
    for (const Case& c : cases) run_case(c);
}

TEST(OddTerminals, SlowLine) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const Case cases[] = {
        // A line of 40 to 60 ms a byte: the exchange ends at its bound, the answers still owed
        // are read as they come, and the key gives its code.
        {"xterm, 40 ms a byte", kXterm, byte_gaps(40), Moment::in_the_wait, Key::ctrl_h},
        {"xterm, 60 ms a byte", kXterm, byte_gaps(60), Moment::in_the_wait, Key::ctrl_h},
        {"xterm, 60 ms a byte, Ctrl+H inside", kXterm, byte_gaps(60), Moment::inside, Key::ctrl_h},
        {"kitty, 50 ms a byte, Esc right after", kKitty, byte_gaps(50), Moment::right_after,
         Key::escape},
        {"tmux, 60 ms a byte, Esc right after", kTmux, byte_gaps(60), Moment::right_after,
         Key::escape},
    };
    for (const Case& c : cases) run_case(c);
}

// Whether the system lets a process give bytes back to its terminal's input (TIOCSTI).
bool bytes_can_be_given_back() {
    std::FILE* f = std::fopen("/proc/sys/dev/tty/legacy_tiocsti", "r");
    if (f == nullptr) return true;
    const int c = std::fgetc(f);
    std::fclose(f);
    return c != '0';
}

// Whether a byte given back arrives changed: qemu-user hands TIOCSTI's byte to the kernel as an
// int, so that a program under it for a CPU of the other byte order gives back only zeros.
bool bytes_given_back_arrive_changed() {
    const char* order = std::getenv("QUADRATIC_RUNNER_BYTE_ORDER");
    if (order == nullptr || std::getenv("QUADRATIC_RUNNER") == nullptr) return false;
    const bool host_big = std::endian::native == std::endian::big;
    return std::string(order) == (host_big ? "LITTLE_ENDIAN" : "BIG_ENDIAN");
}

// What is typed after the key stays on the terminal's input, in order, for the shell: bytes
// typed with the coefficients as the line discipline took them (CR made LF), bytes typed in the
// wait as they came.  Typed inside the exchange, before answers that are still owed, they have to
// be read to reach the answers: they are given back where the system allows it, as they came
// too, and never echoed (the wait's mode has no echo; the shell echoes them when it reads them).
TEST(OddTerminals, EveryByteTypedAfterTheKeyStaysForTheShell) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const std::string given_back = bytes_can_be_given_back() ? " ls\r" : "";
    const struct {
        const char* name;
        Persona persona;
        Delivery delivery;
        Moment moment;  // before, in_the_wait or early
        std::string typed;
        int status;
        std::string left;
    } cases[] = {
        {"st, typed ahead", kSt, plain(), Moment::before, "qls -l\r", 'q', "ls -l\n"},
        {"xterm, typed ahead", kXterm, plain(), Moment::before, "q\x1b[Als\r", 'q', "\x1b[Als\n"},
        {"kitty, typed ahead", kKitty, plain(), Moment::before, "\x1b[Als\r", 0, "ls\n"},
        // Past the exchange's bound nothing is owed any more that could come.
        {"silent, in the wait", kSilent, plain(), Moment::in_the_wait, "qls -l\r", 'q', "ls -l\r"},
        // Within it a late answer may yet come: the bytes are read to find it.
        {"silent, inside the exchange", kSilent, plain(), Moment::early, "q ls\r", 'q', given_back},
        {"st, in the wait", kSt, plain(), Moment::in_the_wait, "\x08ls -l\r", 8, "ls -l\r"},
        {"tmux, in the wait", kTmux, plain(), Moment::in_the_wait, "qls -l\r", 'q', "ls -l\r"},
        {"xterm, in the wait", kXterm, plain(), Moment::in_the_wait, "q\x1b[27;5;104~ls\r", 'q',
         "\x1b[27;5;104~ls\r"},
        {"kitty, in the wait", kKitty, plain(), Moment::in_the_wait, "\x1b[113u\x1b[108u", 'q',
         "\x1b[108u"},
        {"xterm, inside the exchange", kXterm, delayed(400), Moment::early, "q ls\r", 'q',
         given_back},
    };
    const bool changed_on_the_way = bytes_given_back_arrive_changed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the emulator changes what is given back, the cases that give bytes back show it.
        if (changed_on_the_way && c.moment == Moment::early) continue;
        Started run = start(c.moment == Moment::before ? c.typed : "");
        PtyChild& child = run.child;
        ScriptedTerminal terminal(child, c.persona, c.delivery);
        if (c.moment == Moment::in_the_wait) {
            settle(terminal, child);
            terminal.run_for(400);
        }
        if (c.moment == Moment::early) {
            while (!terminal.queried() && child.running()) terminal.run_for(1);
            terminal.run_for(200);
        }
        const std::size_t shown = child.output().size();
        if (c.moment != Moment::before) {
            ASSERT_TRUE(child.send(c.typed));
        }
        ASSERT_TRUE(terminal.run_until_end(10000)) << "the program did not end";
        // Answers owed and late are read by nobody now: the terminal has sent them all.
        terminal.run_for(c.delivery.delay_ms + 100);
        if (c.moment != Moment::before) {
            EXPECT_EQ(child.output().find("ls", shown), std::string::npos) << "echoed";
        }
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        expect_terminal_as_before(terminal, child, run.before);
        EXPECT_EQ(child.take_unread(), c.left);
    }
}

// A terminal type that reads no escape sequences is asked nothing: the key is read in the
// terminal's own modes.
TEST(OddTerminals, NoQueryWhereTheTerminalTypeReadsNone) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const struct {
        const char* name;
        const char* term;
    } cases[] = {{"TERM=dumb", "dumb"}, {"TERM unset", nullptr}, {"TERM empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PtyOptions options;
        options.term = c.term;
        Started run = start("", options);
        PtyChild& child = run.child;
        ScriptedTerminal terminal(child, kXterm, plain());
        ASSERT_TRUE(child.wait_for("any key"));
        ASSERT_TRUE(testing::wait_for_mode_zero(child));
        terminal.run_for(300);
        terminal.type(Key::ctrl_h);
        ASSERT_TRUE(terminal.run_until_end(5000));
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 8);
        EXPECT_FALSE(terminal.queried()) << "asked a terminal that shows the queries";
        EXPECT_TRUE(same_mode(child.mode(), run.before));
    }
}

// A flood typed before or during the wait: the first key ends it; no answer is left among the
// bytes that remain for the shell.
TEST(OddTerminals, FloodOfInput) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "typed before" : "typed in the wait");
        const std::string flood(before ? 3000 : 20000, 'x');
        Started run = start(before ? flood : "");
        PtyChild& child = run.child;
        ScriptedTerminal terminal(child, kXterm, {});
        if (!before) {
            settle(terminal, child);
            // As fast as the terminal takes it, until the program has gone: nobody reads after.
            for (std::size_t sent = 0; sent < flood.size() && child.running(); terminal.run_for(1))
                sent += child.offer(std::string_view(flood).substr(sent));
        }
        ASSERT_TRUE(terminal.run_until_end(10000));
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 'x');
        expect_terminal_as_before(terminal, child, run.before);
        const std::string left = child.take_unread();
        EXPECT_EQ(left.find_first_not_of('x'), std::string::npos);
    }
}

// A signal that ends the process, at a random moment of the exchange or the wait.
void signal_at_random(std::mt19937_64& random) {
    const Persona personas[] = {kSilent, kSt, kTmux, kKitty, kXterm, kBoth};
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    const Persona persona = personas[random() % 6];
    const int signal = signals[random() % 3];
    const int delay_ms = static_cast<int>(random() % 600);
    SCOPED_TRACE(::testing::Message()
                 << persona.name << " signal " << signal << " at " << delay_ms << " ms");
    Started run = start();
    PtyChild& child = run.child;
    ScriptedTerminal terminal(child, persona, {});
    while (!terminal.queried() && child.running()) terminal.run_for(1);
    terminal.run_for(delay_ms);
    ASSERT_EQ(kill(child.pid(), signal), 0);
    ASSERT_TRUE(terminal.run_until_end(5000));
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    expect_terminal_as_before(terminal, child, run.before);
}

TEST(OddTerminals, SignalAtARandomMomentSetsEverythingBackOnce) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const std::uint64_t seed = testing::test_seed(0x18);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    for (int i = 0; i < 12; ++i) signal_at_random(random);
}

// A shell's job control for one job: the program runs in a process group of its own in the
// foreground.  When it stops, the shell takes the terminal back and says so ('S'); told to go on
// ('C'), it gives the terminal back and continues the job.  Ends with the job's status.
int job_control_shell(int to_test, int from_test) {
    signal(SIGTTOU, SIG_IGN);
    int go[2];
    if (pipe(go) != 0) return 126;
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_DFL);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(127);
        const std::vector<std::string> command = testing::program_command("");
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    if (write(go[1], "g", 1) != 1) return 126;
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) return 125;
        if (!WIFSTOPPED(status))
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        tcsetpgrp(0, getpgrp());
        char c = 'S';
        if (write(to_test, &c, 1) != 1 || read(from_test, &c, 1) != 1) return 124;
        tcsetpgrp(0, job);
        kill(-job, SIGCONT);
    }
}

// Whether a byte came on `fd` within `ms`, running the terminal meanwhile.
bool heard_from(int fd, ScriptedTerminal& terminal, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        terminal.run_for(2);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            char c;
            return read(fd, &c, 1) == 1;
        }
    }
    return false;
}

// The program as the one job of job_control_shell on a pseudo-terminal, with the pipes through
// which that shell says that the job has stopped and is told to let it go on.
class JobOfAShell {
public:
    JobOfAShell()
        : pipes_(pipe(to_test_) == 0 && pipe(from_test_) == 0),
          child_(
              PtyChild::spawn([this] { return job_control_shell(to_test_[1], from_test_[0]); })) {
        close(to_test_[1]);
        close(from_test_[0]);
    }
    ~JobOfAShell() {
        close(to_test_[0]);
        close(from_test_[1]);
    }
    JobOfAShell(const JobOfAShell&) = delete;
    JobOfAShell& operator=(const JobOfAShell&) = delete;

    PtyChild& child() { return child_; }
    // Types the coefficients and runs the terminal until `delay_ms` after the first query; the
    // job's process group, the terminal's foreground one.
    pid_t start(ScriptedTerminal& terminal, int delay_ms) {
        if (!pipes_ || !child_.wait_for("chlen") || !child_.send("1 -3 2\r")) return -1;
        while (!terminal.queried() && child_.running()) terminal.run_for(1);
        terminal.run_for(delay_ms);
        return tcgetpgrp(child_.master());
    }
    bool stopped(ScriptedTerminal& terminal) { return heard_from(to_test_[0], terminal, 5000); }
    bool go_on() { return write(from_test_[1], "C", 1) == 1; }

private:
    int to_test_[2] = {-1, -1};
    int from_test_[2] = {-1, -1};
    bool pipes_;
    PtyChild child_;
};

// SIGTSTP at a random moment of the exchange or the wait: while the process is stopped the
// terminal is in its own mode with no keyboard mode pushed; after SIGCONT the wait goes on and the
// key gives its code.
void stop_and_continue_at_random(std::mt19937_64& random) {
    const Persona personas[] = {kKitty, kXterm, kSt};
    const Persona persona = personas[random() % 3];
    const int delay_ms = static_cast<int>(random() % 400);
    SCOPED_TRACE(::testing::Message() << persona.name << " stopped at " << delay_ms << " ms");
    JobOfAShell shell;
    PtyChild& child = shell.child();
    const termios before = child.initial_mode();
    ScriptedTerminal terminal(child, persona, plain());
    const pid_t job = shell.start(terminal, delay_ms);
    ASSERT_GT(job, 0);
    ASSERT_EQ(kill(job, SIGTSTP), 0);
    ASSERT_TRUE(shell.stopped(terminal)) << "the program did not stop";
    terminal.run_for(50);
    EXPECT_TRUE(same_mode(child.mode(), before)) << "stopped in mode 0";
    EXPECT_EQ(terminal.stack_depth(), 0u) << "stopped with the keyboard mode pushed";
    EXPECT_EQ(terminal.modify_other_keys(), 0);
    const int pushes_before = terminal.pushes();
    ASSERT_TRUE(shell.go_on());
    settle(terminal, child);
    if (pushes_before > 0) {
        EXPECT_EQ(terminal.pushes(), pushes_before + 1) << "not set up again";
    }
    EXPECT_FALSE(child.mode().c_lflag & ICANON) << "mode 0 not set again";
    terminal.type(Key::q);
    ASSERT_TRUE(terminal.run_until_end(5000));
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 'q');
    expect_terminal_as_before(terminal, child, before);
}

TEST(OddTerminals, StopAndContinueSetTheTerminalBackAndUpAgain) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    const std::uint64_t seed = testing::test_seed(0x18);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    for (int i = 0; i < 6 && !HasFatalFailure(); ++i) stop_and_continue_at_random(random);
}

// Any of the signals a shell user's day brings, at a random moment of the exchange or the wait,
// to the program as a job of a shell with job control, at a kitty that is pushed to.  One that
// ends the process ends it with the terminal set back; one that stops it leaves the terminal
// set back while it is stopped, and after SIGCONT the wait goes on; SIGWINCH changes nothing.
// Whatever came, every push is popped once, and the bytes typed after the key stay unread.
void any_signal_at_random(std::mt19937_64& random) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH};
    const int signal = signals[random() % 7];
    const int delay_ms = static_cast<int>(random() % 500);
    SCOPED_TRACE(::testing::Message() << "signal " << signal << " at " << delay_ms << " ms");
    JobOfAShell shell;
    PtyChild& child = shell.child();
    const termios before = child.initial_mode();
    ScriptedTerminal terminal(child, kKitty, plain());
    const pid_t job = shell.start(terminal, delay_ms);
    ASSERT_GT(job, 0);
    ASSERT_EQ(kill(job, signal), 0);
    const bool ends = signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
    const bool stops = signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
    if (stops) {
        ASSERT_TRUE(shell.stopped(terminal)) << "the program did not stop";
        terminal.run_for(50);
        EXPECT_TRUE(same_mode(child.mode(), before)) << "stopped in mode 0";
        EXPECT_EQ(terminal.stack_depth(), 0u) << "stopped with the keyboard mode pushed";
        ASSERT_TRUE(shell.go_on());
    }
    if (!ends) {
        settle(terminal, child);
        terminal.type_with(Key::q, "ls\r");
    }
    ASSERT_TRUE(terminal.run_until_end(5000));
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), ends ? 128 + signal : 'q');
    expect_terminal_as_before(terminal, child, before);
    EXPECT_EQ(child.take_unread(), ends ? "" : "ls\r");
}

void any_signal_loop(int runs) {
    const std::uint64_t seed = testing::test_seed(0x26);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    for (int i = 0; i < runs && !::testing::Test::HasFatalFailure(); ++i)
        any_signal_at_random(random);
}

TEST(OddTerminals, AnySignalAtARandomMomentOfAJob) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    any_signal_loop(8);
}

TEST(LongOddTerminals, AnySignalAtARandomMomentOfAJob) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    any_signal_loop(300);
}

// SIGTERM a few microseconds after the key: the process ends by the key or by the signal, and the
// keyboard mode is popped exactly once either way.
void signal_right_after_the_key(std::mt19937_64& random, int& double_pops) {
    Started run = start();
    PtyChild& child = run.child;
    ScriptedTerminal terminal(child, kKitty, plain());
    // kitty answers every round at once: the wait is on once the mode is pushed.
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < limit && child.running() &&
           (terminal.pushes() == 0 || !terminal.idle() ||
            Clock::now() - terminal.last_written() < std::chrono::milliseconds(20)))
        terminal.run_for(1);
    terminal.type(Key::q);
    std::this_thread::sleep_for(std::chrono::microseconds(20 + random() % 91));
    kill(child.pid(), SIGTERM);
    ASSERT_TRUE(terminal.run_until_end(5000));
    const int status = child.wait();
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 'q') ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
        << status;
    EXPECT_EQ(terminal.pushes(), 1);
    if (terminal.pops() > terminal.pushes()) ++double_pops;
    expect_terminal_as_before(terminal, child, run.before);
}

void signal_race(int runs) {
    const std::uint64_t seed = testing::test_seed(0x18);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    int double_pops = 0;
    for (int i = 0; i < runs && !::testing::Test::HasFatalFailure(); ++i)
        signal_right_after_the_key(random, double_pops);
    EXPECT_EQ(double_pops, 0);
}

TEST(OddTerminals, SignalRightAfterTheKeyPopsOnce) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    signal_race(20);
}

// The long run: 1,000 races.
TEST(LongOddTerminals, SignalRightAfterTheKeyPopsOnce) {
    QUADRATIC_SKIP_UNLESS_POSIX();
    signal_race(1000);
}

}  // namespace
}  // namespace quadratic
