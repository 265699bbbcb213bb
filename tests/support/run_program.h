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
    int status = -1;      // the exit status as the platform keeps it, or -1
    int signal = 0;       // the signal that ended it, or 0
    // All 32 bits of the status, where the runner reports them (a launcher under an emulator that
    // keeps only the low byte itself).
    std::optional<std::uint32_t> full_status;
    bool hung = false;    // killed when the run took longer than it may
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

// The program: QUADRATIC_EXE or the native build; QUADRATIC_RUNNER, split at blanks, goes before it.
// A runner word "{status}" stands for a file in which the runner leaves the full exit status.
inline std::vector<std::string> program_command(const std::string& status_path) {
    std::vector<std::string> command;
    if (const char* runner = std::getenv("QUADRATIC_RUNNER")) {
        std::istringstream words(runner);
        for (std::string word; words >> word;) command.push_back(word == "{status}" ? status_path : word);
    }
    const char* exe = std::getenv("QUADRATIC_EXE");
#ifdef QUADRATIC_EXE_DEFAULT
    if (exe == nullptr) exe = QUADRATIC_EXE_DEFAULT;
#endif
    command.push_back(exe != nullptr ? exe : "quadratic");
    return command;
}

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

inline RunResult run(const std::string& input, const Launch& launch) {
    using namespace std::chrono;
    const TempDir dir("quadratic-run");
    const std::string in_path = dir.file("in"), out_path = dir.file("out"), err_path = dir.file("err");
    const std::string status_path = dir.file("status");
    std::ofstream(in_path, std::ios::binary) << input;
    std::ofstream(out_path, std::ios::binary).flush();
    std::ofstream(err_path, std::ios::binary).flush();

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    Drain out_drain, err_drain;
    const auto now = steady_clock::now();
    if (launch.in == Input::late_nonblocking_pipe) {
        (void)!pipe(in_pipe);
        set_nonblocking(in_pipe[0]);  // the program's end: shared, as a parent's flags would be
    }
    switch (launch.out) {
        case Output::broken_pipe:
            if (pipe(out_pipe) == 0) {
                close(out_pipe[0]);
                out_pipe[0] = -1;
            }
            break;
        case Output::pipe_closed_after_prompt:
        case Output::full_nonblocking_pipe:
            (void)!pipe(out_pipe);
            out_drain.fd = out_pipe[0];
            out_drain.close_after_first_line = launch.out == Output::pipe_closed_after_prompt;
            if (launch.out == Output::full_nonblocking_pipe) {
                set_nonblocking(out_pipe[1]);
                out_drain.filler = fill(out_pipe[1]);
                out_drain.start_reading = now + milliseconds(300);
            }
            break;
        default: break;
    }
    if (launch.err == ErrorOutput::full_nonblocking_pipe) {
        (void)!pipe(err_pipe);
        set_nonblocking(err_pipe[1]);
        err_drain.fd = err_pipe[0];
        err_drain.filler = fill(err_pipe[1]);
        err_drain.start_reading = now + milliseconds(300);
    }

    std::vector<std::string> command = program_command(status_path);
    for (const std::string& a : launch.arguments) command.push_back(a);
    std::vector<std::string> env = launch.environment.value_or(std::vector<std::string>{});
    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: the key wait has no console
        signal(SIGPIPE, SIG_DFL);
        // Every file is opened before a standard descriptor is closed, so that none takes its place.
        const auto move_to = [](int fd, int target) {
            dup2(fd, target);
            if (fd != target) close(fd);
        };
        move_to(in_pipe[0] >= 0 ? in_pipe[0] : open(in_path.c_str(), O_RDONLY), 0);
        if (in_pipe[1] >= 0) close(in_pipe[1]);
        switch (launch.err) {
            case ErrorOutput::file: move_to(open(err_path.c_str(), O_WRONLY), 2); break;
            case ErrorOutput::full_nonblocking_pipe:
                move_to(err_pipe[1], 2);
                close(err_pipe[0]);
                break;
            case ErrorOutput::closed: break;
        }
        switch (launch.out) {
            case Output::file: move_to(open(out_path.c_str(), O_WRONLY), 1); break;
            case Output::full_device: move_to(open("/dev/full", O_WRONLY), 1); break;
            case Output::closed: close(1); break;
            default:
                move_to(out_pipe[1], 1);
                if (out_pipe[0] >= 0) close(out_pipe[0]);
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
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    if (err_pipe[1] >= 0) close(err_pipe[1]);

    RunResult result;
    const auto input_time = now + milliseconds(500);
    int wait_status = 0;
    bool exited = false;
    while (!exited || !out_drain.done() || !err_drain.done()) {
        const auto t = steady_clock::now();
        if (launch.give_up.count() > 0 && t > now + launch.give_up) {
            kill(child, SIGKILL);
            result.hung = true;
            if (!exited) waitpid(child, &wait_status, 0);
            if (!out_drain.done()) out_drain.stop();
            if (!err_drain.done()) err_drain.stop();
            break;
        }
        if (in_pipe[1] >= 0 && t >= input_time) {
            (void)!::write(in_pipe[1], input.data(), input.size());
            close(in_pipe[1]);
            in_pipe[1] = -1;
        }
        pollfd fds[2];
        nfds_t count = 0;
        Drain* drains[2];
        for (Drain* d : {&out_drain, &err_drain}) {
            if (d->done() || t < d->start_reading) continue;
            fds[count] = pollfd{d->fd, POLLIN, 0};
            drains[count++] = d;
        }
        if (poll(fds, count, 5) > 0) {
            for (nfds_t i = 0; i < count; ++i)
                if (fds[i].revents != 0) drains[i]->read_some();
        }
        if (!exited && waitpid(child, &wait_status, WNOHANG) == child) exited = true;
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    const bool out_to_file = launch.out == Output::file;
    result.out = out_to_file ? read_file(out_path) : out_drain.program_bytes();
    result.err = launch.err == ErrorOutput::file ? read_file(err_path) : err_drain.program_bytes();
    if (!result.hung && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (!result.hung && WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    if (std::ifstream status(status_path); status) {
        unsigned long full = 0;
        if (status >> full) result.full_status = static_cast<std::uint32_t>(full);
    }
    return result;
}

inline RunResult run_program(const std::string& input, Output output = Output::file,
                             const std::vector<std::string>& arguments = {}, bool close_error = false) {
    Launch launch;
    launch.out = output;
    launch.err = close_error ? ErrorOutput::closed : ErrorOutput::file;
    launch.arguments = arguments;
    return run(input, launch);
}

}  // namespace quadratic::testing
