#include "platform/posix/signal_guard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/coverage.h"
#include "platform/posix/keyboard_modes.h"

namespace quadratic::platform::posix {

namespace {

// One that ends the process sets the keyboard modes and the saved mode back, so that the shell is
// not left without echo and line editing or with keys it cannot read, then ends the process by
// the same signal with the disposition that it had before.  One that stops it (job control) sets
// them back, stops, and when the process goes on in the foreground sets mode 0 and the keyboard
// modes up again, as full-screen programs do.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr std::size_t kGuardCount = kEndingCount + sizeof kStoppingSignals / sizeof(int);

constexpr int guarded_signal(std::size_t i) {
    return i < kEndingCount ? kEndingSignals[i] : kStoppingSignals[i - kEndingCount];
}

// Bytes being written: what a signal finds unwritten is finished before the terminal is set back,
// so that no sequence reaches the terminal cut in two.
struct Flight {
    const char* bytes = nullptr;
    std::size_t size = 0;
};

struct Guard {
    int fd = -1;
    termios saved{};
    termios raw{};
    StopHooks hooks{};
    struct sigaction previous[kGuardCount] {};
    struct sigaction own[kGuardCount] {};
    bool installed[kGuardCount]{};
    bool active = false;
    bool acting = false;     // a caught signal is being acted on: no other is taken meanwhile
    sigset_t caller_mask{};  // the mask before the guard, in force inside its waits
    // The keyboard modes asked for, and the bytes that set them back; empty when nothing was asked.
    char request[kMaxModeSequence] = {};
    std::size_t request_size = 0;
    char restore[kMaxModeSequence] = {};
    std::size_t restore_size = 0;
    // What is in force now and must be undone, exactly once.
    bool raw_in_force = false;
    bool modes_pushed = false;
    Flight flight;
};
constinit Guard guard;

// The guarded signals caught inside a wait, one bit each; set by the handler alone.
volatile sig_atomic_t caught = 0;

void on_guarded_signal(int signal) {
    for (std::size_t i = 0; i < kGuardCount; ++i)
        if (guarded_signal(i) == signal) caught = caught | (1 << i);
}

sigset_t guarded_set() {
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < kGuardCount; ++i) sigaddset(&set, guarded_signal(i));
    return set;
}

bool set_termios(int fd, const termios& t) {
    while (tcsetattr(fd, TCSANOW, &t) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A wait on `fd` with the mask `mask` in force meanwhile (none: the present one).
int wait_on(int fd, short events, long long ms, const sigset_t* mask) {
    pollfd p{fd, events, 0};
    timespec limit{};
    if (ms >= 0) limit = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    return ppoll(&p, fd < 0 ? 0 : 1, ms < 0 ? nullptr : &limit, mask);
}

// Writes what is in flight within `ms`, through EINTR and EAGAIN, taking no signal.
bool finish_flight_within(long long ms) {
    const long long until = now_ms() + ms;
    while (guard.flight.size > 0) {
        const ssize_t n = ::write(guard.fd, guard.flight.bytes, guard.flight.size);
        if (n > 0) {
            guard.flight.bytes += n;
            guard.flight.size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const long long left = until - now_ms();
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0 ||
            (wait_on(guard.fd, POLLOUT, left, nullptr) < 0 && errno != EINTR))
            break;
    }
    const bool whole = guard.flight.size == 0;
    guard.flight = {};
    return whole;
}

// Sets back what is in force, within the bounded wait for a stopped output.
void undo_terminal() {
    finish_flight_within(kSetBackWaitMs);
    if (guard.modes_pushed) {
        guard.modes_pushed = false;
        guard.flight = {guard.restore, guard.restore_size};
        finish_flight_within(kSetBackWaitMs);
    }
    if (guard.raw_in_force) {
        set_termios(guard.fd, guard.saved);
        guard.raw_in_force = false;
    }
}

// A terminal that cannot tell (it has hung up) counts as the foreground's: what uses it then
// meets the terminal's own error.
bool in_foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group < 0 || group == getpgrp();
}

std::size_t guard_index(int signal) {
    for (std::size_t i = 0; i < kGuardCount; ++i)
        if (guarded_signal(i) == signal) return i;
    return 0;
}

// Lets `signal`, raised while it is blocked, take its previous course: the process ends or stops
// here, and goes on after SIGCONT (or after a handler of the caller's has returned).
void deliver_by_previous_disposition(std::size_t i) {
    const int signal = guarded_signal(i);
    sigaction(signal, &guard.previous[i], nullptr);
    if (i < kEndingCount && guard.previous[i].sa_handler == SIG_DFL) write_coverage();
    raise(signal);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
}

// Stops the process by `signal` (SIGTTOU or SIGTTIN), as the system stops a background job that
// uses its terminal (the whole process group), until it goes on in the foreground; false when it
// is in the background and the signal is not guarded (ignored or held by the caller).
bool stop_while_in_background(int signal) {
    while (!in_foreground(guard.fd)) {
        const std::size_t i = guard_index(signal);
        if (!guard.active || !guard.installed[i] || sigismember(&guard.caller_mask, signal) == 1)
            return false;
        undo_terminal();
        sigaction(signal, &guard.previous[i], nullptr);
        kill(0, signal);
        sigset_t just_this;
        sigemptyset(&just_this);
        sigaddset(&just_this, signal);
        sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
        sigprocmask(SIG_BLOCK, &just_this, nullptr);
        sigaction(signal, &guard.own[i], nullptr);
    }
    return true;
}

void end_by(std::size_t i) {
    undo_terminal();
    deliver_by_previous_disposition(i);
    // A handler of the caller's took it and returned: the wait goes on, the terminal set back.
}

void stop_by(std::size_t i) {
    if (guard.hooks.before_stop != nullptr) guard.hooks.before_stop(guard.fd);
    const bool was_raw = guard.raw_in_force;
    undo_terminal();
    deliver_by_previous_disposition(i);
    sigaction(guarded_signal(i), &guard.own[i], nullptr);
    if (!was_raw) return;
    // Continued in the background, the terminal is the shell's: the wait's read stops the process
    // again at once, as a background job's read does, until it is in the foreground.
    if (!stop_while_in_background(SIGTTIN) || !set_termios(guard.fd, guard.raw)) return;
    guard.raw_in_force = true;
    if (guard.hooks.after_continue != nullptr) guard.hooks.after_continue(guard.fd);
}

// Acts on the signals caught: those that end the process first.
void act_on_caught() {
    if (guard.acting) return;
    guard.acting = true;
    while (caught != 0) {
        const int bits = caught;
        caught = 0;
        for (std::size_t i = 0; i < kGuardCount; ++i)
            if (bits & (1 << i)) i < kEndingCount ? end_by(i) : stop_by(i);
    }
    guard.acting = false;
}

}  // namespace

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void install_guard(int fd, const termios& saved, const termios& raw, StopHooks hooks) {
    if (guard.active) return;
    guard.fd = fd;
    guard.saved = saved;
    guard.raw = raw;
    guard.hooks = hooks;
    guard.request_size = 0;
    guard.restore_size = 0;
    guard.raw_in_force = false;
    guard.modes_pushed = false;
    guard.flight = {};
    caught = 0;
    const sigset_t all = guarded_set();
    sigprocmask(SIG_BLOCK, &all, &guard.caller_mask);
    for (std::size_t i = 0; i < kGuardCount; ++i) {
        guard.installed[i] = false;
        guard.own[i] = {};
        guard.own[i].sa_handler = on_guarded_signal;
        guard.own[i].sa_mask = all;
        if (sigaction(guarded_signal(i), nullptr, &guard.previous[i]) != 0) continue;
        // An ignored signal neither ends nor stops the process: nothing to guard against.
        if (!(guard.previous[i].sa_flags & SA_SIGINFO) && guard.previous[i].sa_handler == SIG_IGN)
            continue;
        guard.installed[i] = sigaction(guarded_signal(i), &guard.own[i], nullptr) == 0;
    }
    guard.active = true;
}

void remove_guard() {
    if (!guard.active) return;
    for (std::size_t i = 0; i < kGuardCount; ++i)
        if (guard.installed[i]) sigaction(guarded_signal(i), &guard.previous[i], nullptr);
    guard.active = false;
    // A guarded signal still pending meets its previous disposition now.
    sigprocmask(SIG_SETMASK, &guard.caller_mask, nullptr);
}

bool guard_installed() { return guard.active; }

bool wait_for_foreground(int fd, int signal) {
    (void)fd;  // the guarded terminal's
    return stop_while_in_background(signal);
}

bool set_mode_zero(int fd) {
    if (!set_termios(fd, guard.raw)) return false;
    guard.raw_in_force = true;
    return true;
}

void push_keyboard_modes(int fd, const char* request, std::size_t request_size, const char* restore,
                         std::size_t restore_size) {
    std::memcpy(guard.request, request, request_size);
    guard.request_size = request_size;
    std::memcpy(guard.restore, restore, restore_size);
    guard.restore_size = restore_size;
    push_again(fd);
}

bool push_again(int fd) {
    if (guard.request_size == 0) return false;
    guard.modes_pushed = true;
    write_all(fd, guard.request, guard.request_size);
    return true;
}

bool set_back(int fd, const termios& mode) {
    if (guard.modes_pushed) {
        guard.modes_pushed = false;
        write_all(fd, guard.restore, guard.restore_size);
    }
    // Set back already (stopped and continued in the background): nothing to change.
    if (guard.active && !guard.raw_in_force) return true;
    const bool set = set_termios(fd, mode);
    guard.raw_in_force = false;
    return set;
}

Ready wait_ready(int fd, short events, long long ms) {
    const bool taking = guard.active && !guard.acting;
    const long long until = now_ms() + ms;
    for (;;) {
        const long long left = ms < 0 ? -1 : until - now_ms();
        const int n = wait_on(fd, events, left < 0 && ms >= 0 ? 0 : left,
                              taking ? &guard.caller_mask : nullptr);
        if (n > 0) return Ready::yes;
        if (n == 0) return Ready::timeout;
        if (errno != EINTR) return Ready::failed;
        if (taking && caught != 0) {
            act_on_caught();
            return Ready::interrupted;
        }
    }
}

bool write_all(int fd, const char* bytes, std::size_t size) {
    guard.flight = {bytes, size};
    // While a signal is acted on, as when the terminal is set back: within the bounded wait.
    if (guard.acting) return finish_flight_within(kSetBackWaitMs);
    while (guard.flight.size > 0) {
        const ssize_t n = ::write(fd, guard.flight.bytes, guard.flight.size);
        if (n > 0) {
            guard.flight.bytes += n;
            guard.flight.size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
            wait_ready(fd, POLLOUT, -1) == Ready::failed) {
            guard.flight = {};
            return false;
        }
    }
    return true;
}

}  // namespace quadratic::platform::posix
