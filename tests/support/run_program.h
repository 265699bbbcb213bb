// Runs the built program as a user (or a hostile parent) would, in a session of its own without a
// terminal, with standard input from a file or a pipe and standard output and error captured: the
// one child-process runner of the end-to-end and fault tests.  Its files live in a fresh folder
// under TMPDIR, removed when the run is over.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace quadratic::testing {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status as the platform keeps it, or -1
    int signal = 0;   // the signal that ended it, or 0
    // All 32 bits of the status, where the runner reports them (a launcher under an emulator that
    // keeps only the low byte itself).
    std::optional<std::uint32_t> full_status;
    bool hung = false;  // killed when the run took longer than it may
};

// How the program's standard handles are given to it.
enum class Input { file, late_nonblocking_pipe };  // a pipe whose bytes come half a second late
enum class Output {
    file,
    closed,
    full_device,
    broken_pipe,               // a pipe whose reader has gone
    pipe_closed_after_prompt,  // a pipe whose reader goes after the first line
    full_nonblocking_pipe,     // a non-blocking pipe, full when the program starts
};
enum class ErrorOutput { file, closed, full_nonblocking_pipe };

struct Launch {
    Input in = Input::file;
    Output out = Output::file;
    ErrorOutput err = ErrorOutput::file;
    std::vector<std::string> arguments{};
    // The program's whole environment; none: this process's.
    std::optional<std::vector<std::string>> environment{};
    // After this long the program is killed and the run counts as hung; zero: no limit.
    std::chrono::milliseconds give_up{0};
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The program: QUADRATIC_EXE or the native build; QUADRATIC_RUNNER, split at blanks, goes before
// it. A runner word "{status}" stands for a file in which the runner leaves the full exit status.
inline std::vector<std::string> program_command(const std::string& status_path) {
    std::vector<std::string> command;
    if (const char* runner = std::getenv("QUADRATIC_RUNNER")) {
        std::istringstream words(runner);
        for (std::string word; words >> word;)
            command.push_back(word == "{status}" ? status_path : word);
    }
    const char* exe = std::getenv("QUADRATIC_EXE");
#ifdef QUADRATIC_EXE_DEFAULT
    if (exe == nullptr) exe = QUADRATIC_EXE_DEFAULT;
#endif
    command.push_back(exe != nullptr ? exe : "quadratic");
    return command;
}

// What a test needs of the program that it starts: the native program itself (a preload library
// goes into it, its memory and signals are measured, a shell's job control stops it), or a POSIX
// program, which a runner may start when it says that it runs one (QUADRATIC_RUNNER_POSIX, as
// qemu-user for aarch64 does).
enum class Needs { native_program, posix_program };

// Why the program as this run starts it cannot serve the test, or nullptr when it can.
inline const char* runner_skip_reason(Needs needs) {
    const char* runner = std::getenv("QUADRATIC_RUNNER");
    if (runner == nullptr || *runner == '\0') return nullptr;
    if (needs == Needs::posix_program) {
        return std::getenv("QUADRATIC_RUNNER_POSIX") != nullptr ? nullptr
                                                                : "runs a POSIX program only";
    }
    return "runs the native program only, not one under a runner";
}

// The skip of a GoogleTest test whose program the runner cannot start as it needs.
#define QUADRATIC_SKIP_UNLESS(needs)                                                         \
    if (const char* quadratic_skip_reason = ::quadratic::testing::runner_skip_reason(needs)) \
    GTEST_SKIP() << quadratic_skip_reason
#define QUADRATIC_SKIP_UNLESS_NATIVE() \
    QUADRATIC_SKIP_UNLESS(::quadratic::testing::Needs::native_program)
#define QUADRATIC_SKIP_UNLESS_POSIX() \
    QUADRATIC_SKIP_UNLESS(::quadratic::testing::Needs::posix_program)

inline void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Fills a non-blocking pipe until it takes no more; the count written.
inline std::size_t fill(int fd) {
    static const std::string block(4096, '#');
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n <= 0) return total;
        total += static_cast<std::size_t>(n);
    }
}

// A pipe from the program that the runner drains: at once, after a delay, or until the first line.
struct Drain {
    int fd = -1;
    std::size_t filler = 0;  // bytes put in ahead of the program's, dropped from what is read
    std::chrono::steady_clock::time_point start_reading{};
    bool close_after_first_line = false;
    std::string bytes;

    bool done() const { return fd < 0; }
    void read_some() {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (close_after_first_line && bytes.find("\r\n", filler) != std::string::npos) stop();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            stop();
        }
    }
    void stop() {
        close(fd);
        fd = -1;
    }
    std::string program_bytes() const { return bytes.size() > filler ? bytes.substr(filler) : ""; }
};

// The files and pipes of one run, made before the program starts.
struct Plumbing {
    std::string in_path, out_path, err_path, status_path;
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    Drain out_drain, err_drain;
    std::chrono::steady_clock::time_point start;
};

// Set-up: the input file, empty output files, and the pipes that the launch asks for.
inline Plumbing set_up(const TempDir& dir, const std::string& input, const Launch& launch) {
    using namespace std::chrono;
    Plumbing p;
    p.in_path = dir.file("in"), p.out_path = dir.file("out"), p.err_path = dir.file("err");
    p.status_path = dir.file("status");
    std::ofstream(p.in_path, std::ios::binary) << input;
    std::ofstream(p.out_path, std::ios::binary).flush();
    std::ofstream(p.err_path, std::ios::binary).flush();
    p.start = steady_clock::now();
    if (launch.in == Input::late_nonblocking_pipe) {
        (void)!pipe(p.in_pipe);
        set_nonblocking(p.in_pipe[0]);  // the program's end: shared, as a parent's flags would be
    }
    switch (launch.out) {
        case Output::broken_pipe:
            if (pipe(p.out_pipe) == 0) {
                close(p.out_pipe[0]);
                p.out_pipe[0] = -1;
            }
            break;
        case Output::pipe_closed_after_prompt:
        case Output::full_nonblocking_pipe:
            (void)!pipe(p.out_pipe);
            p.out_drain.fd = p.out_pipe[0];
            p.out_drain.close_after_first_line = launch.out == Output::pipe_closed_after_prompt;
            if (launch.out == Output::full_nonblocking_pipe) {
                set_nonblocking(p.out_pipe[1]);
                p.out_drain.filler = fill(p.out_pipe[1]);
                p.out_drain.start_reading = p.start + milliseconds(300);
            }
            break;
        default: break;
    }
    if (launch.err == ErrorOutput::full_nonblocking_pipe) {
        (void)!pipe(p.err_pipe);
        set_nonblocking(p.err_pipe[1]);
        p.err_drain.fd = p.err_pipe[0];
        p.err_drain.filler = fill(p.err_pipe[1]);
        p.err_drain.start_reading = p.start + milliseconds(300);
    }
    return p;
}

// The child: a session of its own, the standard handles as the launch asks, then the program.
// The command and the environment are made beforehand, in the parent.
[[noreturn]] inline void start_child(const Plumbing& p, const Launch& launch,
                                     std::vector<std::string>& command,
                                     std::vector<std::string>& env) {
    setsid();  // no controlling terminal: the key wait has no console
    signal(SIGPIPE, SIG_DFL);
    // Every file is opened before a standard descriptor is closed, so that none takes its place.
    const auto move_to = [](int fd, int target) {
        dup2(fd, target);
        if (fd != target) close(fd);
    };
    move_to(p.in_pipe[0] >= 0 ? p.in_pipe[0] : open(p.in_path.c_str(), O_RDONLY), 0);
    if (p.in_pipe[1] >= 0) close(p.in_pipe[1]);
    switch (launch.err) {
        case ErrorOutput::file: move_to(open(p.err_path.c_str(), O_WRONLY), 2); break;
        case ErrorOutput::full_nonblocking_pipe:
            move_to(p.err_pipe[1], 2);
            close(p.err_pipe[0]);
            break;
        case ErrorOutput::closed: break;
    }
    switch (launch.out) {
        case Output::file: move_to(open(p.out_path.c_str(), O_WRONLY), 1); break;
        case Output::full_device: move_to(open("/dev/full", O_WRONLY), 1); break;
        case Output::closed: close(1); break;
        default:
            move_to(p.out_pipe[1], 1);
            if (p.out_pipe[0] >= 0) close(p.out_pipe[0]);
            break;
    }
    if (launch.err == ErrorOutput::closed) close(2);
    std::vector<char*> argv, envp;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (launch.environment) {
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        environ = envp.data();
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

// Reads once from each pipe whose drain reads by now and that has bytes, waiting 5 ms at most.
inline void read_ready(Drain& out, Drain& err, std::chrono::steady_clock::time_point now) {
    pollfd fds[2];
    nfds_t count = 0;
    Drain* drains[2];
    for (Drain* d : {&out, &err}) {
        if (d->done() || now < d->start_reading) continue;
        fds[count] = pollfd{d->fd, POLLIN, 0};
        drains[count++] = d;
    }
    if (poll(fds, count, 5) <= 0) return;
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents != 0) drains[i]->read_some();
}

// The late input, written and its pipe closed once its time has come.
inline void feed_late_input(Plumbing& p, const std::string& input,
                            std::chrono::steady_clock::time_point now) {
    if (p.in_pipe[1] < 0 || now < p.start + std::chrono::milliseconds(500)) return;
    (void)!::write(p.in_pipe[1], input.data(), input.size());
    close(p.in_pipe[1]);
    p.in_pipe[1] = -1;
}

// Drain: feeds the late input, reads the pipes as their drains allow, and reaps the child; kills it
// when it takes longer than the launch gives it.  The wait status, or nothing when it hung.
inline std::optional<int> drain(Plumbing& p, pid_t child, const std::string& input,
                                const Launch& launch) {
    int wait_status = 0;
    bool exited = false;
    while (!exited || !p.out_drain.done() || !p.err_drain.done()) {
        const auto now = std::chrono::steady_clock::now();
        if (launch.give_up.count() > 0 && now > p.start + launch.give_up) {
            kill(child, SIGKILL);
            if (!exited) waitpid(child, &wait_status, 0);
            if (!p.out_drain.done()) p.out_drain.stop();
            if (!p.err_drain.done()) p.err_drain.stop();
            return std::nullopt;
        }
        feed_late_input(p, input, now);
        read_ready(p.out_drain, p.err_drain, now);
        if (!exited && waitpid(child, &wait_status, WNOHANG) == child) exited = true;
    }
    return wait_status;
}

inline RunResult run(const std::string& input, const Launch& launch) {
    const TempDir dir("quadratic-run");
    Plumbing p = set_up(dir, input, launch);
    std::vector<std::string> command = program_command(p.status_path);
    for (const std::string& a : launch.arguments) command.push_back(a);
    std::vector<std::string> env = launch.environment.value_or(std::vector<std::string>{});
    const pid_t child = fork();
    if (child == 0) start_child(p, launch, command, env);
    if (p.in_pipe[0] >= 0) close(p.in_pipe[0]);
    if (p.out_pipe[1] >= 0) close(p.out_pipe[1]);
    if (p.err_pipe[1] >= 0) close(p.err_pipe[1]);

    const std::optional<int> wait_status = drain(p, child, input, launch);
    if (p.in_pipe[1] >= 0) close(p.in_pipe[1]);
    RunResult result;
    result.hung = !wait_status;
    result.out = launch.out == Output::file ? read_file(p.out_path) : p.out_drain.program_bytes();
    result.err = launch.err == ErrorOutput::file ? read_file(p.err_path)
                                                 : p.err_drain.program_bytes();
    if (wait_status && WIFEXITED(*wait_status)) result.status = WEXITSTATUS(*wait_status);
    if (wait_status && WIFSIGNALED(*wait_status)) result.signal = WTERMSIG(*wait_status);
    if (std::ifstream status(p.status_path); status) {
        unsigned long full = 0;
        if (status >> full) result.full_status = static_cast<std::uint32_t>(full);
    }
    return result;
}

inline RunResult run_program(const std::string& input, Output output = Output::file,
                             const std::vector<std::string>& arguments = {},
                             bool close_error = false) {
    Launch launch;
    launch.out = output;
    launch.err = close_error ? ErrorOutput::closed : ErrorOutput::file;
    launch.arguments = arguments;
    return run(input, launch);
}

}  // namespace quadratic::testing
