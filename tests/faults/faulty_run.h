// Runs the built program under the fault library, with its standard handles set up as a hostile
// parent would hand them down: files, the full device, a pipe whose reader goes away early, and
// non-blocking pipes that are empty or full when the program comes to them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace quadratic::testing {

enum class In { file, late_nonblocking_pipe };
enum class Out { file, full_device, pipe_closed_after_prompt, full_nonblocking_pipe };
enum class Err { file, full_nonblocking_pipe };

struct Scene {
    In in = In::file;
    Out out = Out::file;
    Err err = Err::file;
};

struct FaultyRun {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1
    int signal = 0;
    bool hung = false;
    std::string report;  // what the fault library wrote to QUADRATIC_FAULTS_REPORT
};

// The value of LD_PRELOAD that loads the fault library (behind a sanitizer's runtime).
inline std::string fault_preload() {
    std::string preload = QUADRATIC_PRELOAD_FIRST;
    if (!preload.empty()) preload += ':';
    return preload + QUADRATIC_FAULT_LIBRARY;
}

// The environment of this process with the fault library preloaded, the rules set and the report
// of the rules that fired going to `report_path`.
inline std::vector<std::string> faulty_environment(const std::string& rules, const std::string& report_path) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0 || std::strncmp(*e, "QUADRATIC_FAULTS", 16) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.push_back("LD_PRELOAD=" + fault_preload());
    env.push_back("QUADRATIC_FAULTS=" + rules);
    env.push_back("QUADRATIC_FAULTS_REPORT=" + report_path);
    return env;
}

// The rules of a QUADRATIC_FAULTS text, in order.
inline std::vector<std::string> rules_of(const std::string& rules) {
    std::vector<std::string> list;
    for (std::size_t start = 0; start <= rules.size();) {
        std::size_t end = rules.find(';', start);
        if (end == std::string::npos) end = rules.size();
        if (end > start) list.push_back(rules.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

// The rules of `rules` that the report does not show firing, each as "N: rule"; and every
// "unparsable" line of the report.
inline std::vector<std::string> rules_not_met(const std::string& rules, const std::string& report) {
    std::vector<std::string> missing;
    const std::vector<std::string> list = rules_of(rules);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (report.find("fired " + std::to_string(i) + "\n") == std::string::npos)
            missing.push_back(std::to_string(i) + ": " + list[i]);
    for (std::size_t at = report.find("unparsable "); at != std::string::npos; at = report.find("unparsable ", at + 1))
        missing.push_back(report.substr(at, report.find('\n', at) - at));
    return missing;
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

// A pipe from the program that the test drains: at once, after a delay, or until the prompt.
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

inline FaultyRun run_with_faults(const std::string& input, const std::string& rules, const Scene& scene = {}) {
    using namespace std::chrono;
    const TempDir dir("quadratic-faults");
    const std::string in_path = dir.file("in"), out_path = dir.file("out"), err_path = dir.file("err");
    const std::string report_path = dir.file("report");
    std::ofstream(in_path, std::ios::binary) << input;
    std::ofstream(out_path, std::ios::binary).flush();
    std::ofstream(err_path, std::ios::binary).flush();

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    Drain out_drain, err_drain;
    const auto now = steady_clock::now();
    if (scene.in == In::late_nonblocking_pipe) {
        (void)!pipe(in_pipe);
        set_nonblocking(in_pipe[0]);  // the program's end: shared, as a parent's flags would be
    }
    if (scene.out == Out::pipe_closed_after_prompt || scene.out == Out::full_nonblocking_pipe) {
        (void)!pipe(out_pipe);
        out_drain.fd = out_pipe[0];
        out_drain.close_after_first_line = scene.out == Out::pipe_closed_after_prompt;
        if (scene.out == Out::full_nonblocking_pipe) {
            set_nonblocking(out_pipe[1]);
            out_drain.filler = fill(out_pipe[1]);
            out_drain.start_reading = now + milliseconds(300);
        }
    }
    if (scene.err == Err::full_nonblocking_pipe) {
        (void)!pipe(err_pipe);
        set_nonblocking(err_pipe[1]);
        err_drain.fd = err_pipe[0];
        err_drain.filler = fill(err_pipe[1]);
        err_drain.start_reading = now + milliseconds(300);
    }

    std::vector<std::string> command = program_command("");
    std::vector<std::string> env = faulty_environment(rules, report_path);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        signal(SIGPIPE, SIG_DFL);
        const auto move_to = [](int fd, int target) {
            dup2(fd, target);
            if (fd != target) close(fd);
        };
        move_to(in_pipe[0] >= 0 ? in_pipe[0] : open(in_path.c_str(), O_RDONLY), 0);
        if (in_pipe[1] >= 0) close(in_pipe[1]);
        switch (scene.out) {
            case Out::file: move_to(open(out_path.c_str(), O_WRONLY), 1); break;
            case Out::full_device: move_to(open("/dev/full", O_WRONLY), 1); break;
            default: move_to(out_pipe[1], 1); close(out_pipe[0]); break;
        }
        if (err_pipe[1] >= 0) {
            move_to(err_pipe[1], 2);
            close(err_pipe[0]);
        } else {
            move_to(open(err_path.c_str(), O_WRONLY), 2);
        }
        std::vector<char*> argv, envp;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    if (err_pipe[1] >= 0) close(err_pipe[1]);

    FaultyRun result;
    const auto input_time = now + milliseconds(500);
    const auto give_up = now + seconds(20);
    int wait_status = 0;
    bool exited = false;
    while (!exited || !out_drain.done() || !err_drain.done()) {
        const auto t = steady_clock::now();
        if (t > give_up) {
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
    result.out = scene.out == Out::file ? read_file(out_path) : out_drain.program_bytes();
    result.err = scene.err == Err::file ? read_file(err_path) : err_drain.program_bytes();
    if (!result.hung && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (!result.hung && WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    result.report = read_file(report_path);
    return result;
}

}  // namespace quadratic::testing
