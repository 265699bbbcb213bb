// A child process on a pseudo-terminal that is its controlling terminal, driven from the master
// side as a person at the keyboard would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/coverage.h"

extern char** environ;

namespace quadratic::testing {

struct PtyOptions {
    bool stdio_on_pty = true;     // standard input, output and error on the terminal
    std::string stdin_path{};     // standard input from this file instead, when given
    bool hangup_ignored = false;  // SIGHUP ignored, as under nohup
    int closed_descriptor = -1;   // this standard handle closed, as by the shell's <&-, >&-, 2>&-
    // The terminal type the child is given (an emulator's, whose escape sequences the program may
    // send); none: TERM unset.
    const char* term = "xterm-256color";
    // The program's whole environment (exec only); none: this process's.
    std::optional<std::vector<std::string>> environment{};
};

class PtyChild {
public:
    using Options = PtyOptions;

    // Forks; the child starts a session, makes the terminal its controlling one, and ends with
    // the result of `body`.
    static PtyChild spawn(const std::function<int()>& body, const Options& options = {}) {
        PtyChild c;
        c.master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (c.master_ < 0 || grantpt(c.master_) != 0 || unlockpt(c.master_) != 0) return c;
        const char* name = ptsname(c.master_);
        if (name == nullptr) return c;
        c.slave_name_ = name;
        // Held open so that the terminal's mode can be read after the child has gone.
        c.slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (c.slave_ < 0) return c;
        tcgetattr(c.slave_, &c.initial_mode_);
        c.pid_ = fork();
        if (c.pid_ == 0) {
            const int status = c.start_child(body, options);
            platform::posix::write_coverage();
            _exit(status);
        }
        return c;
    }

    // The child runs a program with `arguments` (the first is the program), without core dumps.
    static PtyChild exec(const std::vector<std::string>& arguments, const Options& options = {}) {
        return spawn(
            [arguments, options] {
                const rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                std::vector<char*> argv;
                for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                // The environment given, with the terminal type as the options say.
                std::vector<char*> envp;
                std::string term = options.term != nullptr ? std::string("TERM=") + options.term
                                                           : "";
                if (options.environment) {
                    for (const std::string& e : *options.environment)
                        if (e.rfind("TERM=", 0) != 0) envp.push_back(const_cast<char*>(e.c_str()));
                    if (!term.empty()) envp.push_back(term.data());
                    envp.push_back(nullptr);
                    environ = envp.data();
                }
                execvp(argv[0], argv.data());
                return 127;
            },
            options);
    }

    PtyChild(PtyChild&& other) noexcept { *this = std::move(other); }
    PtyChild& operator=(PtyChild&& other) noexcept {
        std::swap(master_, other.master_);
        std::swap(slave_, other.slave_);
        std::swap(pid_, other.pid_);
        std::swap(ended_status_, other.ended_status_);
        std::swap(initial_mode_, other.initial_mode_);
        std::swap(slave_name_, other.slave_name_);
        std::swap(output_, other.output_);
        return *this;
    }
    ~PtyChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool started() const { return pid_ > 0; }
    int master() const { return master_; }
    pid_t pid() const { return pid_; }

    // Types bytes at the terminal.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Types as much of `bytes` as the terminal takes now, without waiting; how much that was.
    std::size_t offer(std::string_view bytes) {
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        fcntl(master_, F_SETFL, flags);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // Collects what the child writes until `text` has appeared or the time is up.
    bool wait_for(std::string_view text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
        }
        return true;
    }
    const std::string& output() const { return output_; }

    // Collects what the child writes for up to `timeout_ms`; false when nothing came.
    bool collect(int timeout_ms) { return master_ >= 0 && read_some(timeout_ms); }

    // Takes the bytes typed that nobody has read (the terminal's mode left as it is).
    std::string take_unread() const {
        termios saved{};
        if (tcgetattr(slave_, &saved) != 0) return {};
        termios now = saved;
        now.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        now.c_cc[VMIN] = 0;
        now.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &now);
        std::string bytes;
        char buffer[512];
        for (ssize_t n; (n = ::read(slave_, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        tcsetattr(slave_, TCSANOW, &saved);
        return bytes;
    }

    // Closes the terminal's master side: the terminal hangs up, as when a terminal window closes.
    void hang_up() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    // Stops and restarts the terminal's output, as a terminal that has stopped reading (scroll
    // lock, a flow-control stop) does: the child's writes wait meanwhile.
    bool stop_output() const { return tcflow(slave_, TCOOFF) == 0; }
    bool start_output() const { return tcflow(slave_, TCOON) == 0; }

    // Bytes typed that the child has not read yet.
    int unread() const {
        int count = 0;
        return ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
    }

    // The terminal's mode before the child started.
    const termios& initial_mode() const { return initial_mode_; }

    // The terminal's mode as it is now.
    termios mode() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    bool set_mode(const termios& t) const { return tcsetattr(slave_, TCSANOW, &t) == 0; }

    // Whether the child is still running (it has not ended and has not been waited for).
    bool running() {
        if (pid_ <= 0) return false;
        read_some(0);
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        ended_status_ = status;
        return false;
    }

    // Waits for the child to end; its wait status, or -1 (and the child is killed) after the time.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (pid_ <= 0) return ended_status_;
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                while (read_some(0)) {
                }
                return status;
            }
            if (r < 0 || std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            read_some(10);  // keeps the terminal's output from filling up
        }
    }

private:
    PtyChild() = default;

    int start_child(const std::function<int()>& body, const Options& options) {
        if (options.hangup_ignored) signal(SIGHUP, SIG_IGN);
        if (options.term != nullptr)
            setenv("TERM", options.term, 1);
        else
            unsetenv("TERM");
        if (setsid() < 0) return 120;
        const int tty = open(slave_name_.c_str(), O_RDWR);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) return 121;
        if (options.stdio_on_pty) {
            for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
        }
        if (!options.stdin_path.empty()) {
            const int in = open(options.stdin_path.c_str(), O_RDONLY);
            if (in < 0) return 122;
            dup2(in, 0);
            close(in);
        }
        if (tty > 2) close(tty);
        if (options.closed_descriptor >= 0) close(options.closed_descriptor);
        return body();
    }

    bool read_some(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[512];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    int ended_status_ = -1;
    termios initial_mode_{};
    std::string slave_name_;
    std::string output_;
};

// Waits until the child has switched the terminal out of line mode (the key wait's mode 0); false
// when the child ends first or the time is up.
inline bool wait_for_mode_zero(PtyChild& child,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (!(child.mode().c_lflag & ICANON)) return true;
        if (!child.running()) return false;
        usleep(1000);
    }
    return false;
}

inline bool same_mode(const termios& a, const termios& b) {
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
        a.c_lflag != b.c_lflag)
        return false;
    for (std::size_t i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i]) return false;
    return cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace quadratic::testing
