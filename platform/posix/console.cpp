#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/coverage.h"
#include "platform/posix/key_decode.h"
#include "platform/posix/keyboard_modes.h"

namespace quadratic::platform {

namespace {

static_assert(sizeof(termios) <= sizeof(ConsoleMode::bytes), "the whole termios is the mode");
static_assert(alignof(termios) <= alignof(ConsoleMode));

termios termios_of(const ConsoleMode& mode) {
    termios t;
    std::memcpy(&t, mode.bytes, sizeof t);
    return t;
}

bool set_termios(int fd, const termios& t) {
    while (tcsetattr(fd, TCSANOW, &t) != 0)
        if (errno != EINTR) return false;
    return true;
}

// While the terminal is in mode 0, a signal that ends the process first sets the keyboard mode and
// the saved mode back, so that the shell is not left without echo and line editing or with keys
// it cannot read.  The process then ends by the same signal, with the disposition that it had
// before.
constexpr int kGuardedSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::size_t kGuardCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];

struct SignalGuard {
    int fd = -1;
    termios saved{};
    struct sigaction previous[kGuardCount]{};
    bool installed[kGuardCount]{};
    bool active = false;
    // Sets the keyboard mode asked for back; empty when nothing was asked.
    char restore[posix::kMaxModeSequence] = {};
    std::size_t restore_size = 0;
};
constinit SignalGuard guard;

// The keyboard mode in force for the wait.
constinit posix::KeyboardMode keyboard_mode = posix::KeyboardMode::standard;

void write_restore(int fd) {
    const char* at = guard.restore;
    std::size_t left = guard.restore_size;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

void restore_and_reraise(int signal) {
    const int saved_errno = errno;
    write_restore(guard.fd);
    tcsetattr(guard.fd, TCSANOW, &guard.saved);
    for (std::size_t i = 0; i < kGuardCount; ++i) {
        if (kGuardedSignals[i] != signal) continue;
        sigaction(signal, &guard.previous[i], nullptr);
        if (guard.previous[i].sa_handler == SIG_DFL) posix::write_coverage();
    }
    // Blocked until this handler returns, then delivered with the previous disposition.
    raise(signal);
    errno = saved_errno;
}

void install_guard(int fd, const termios& saved) {
    if (guard.active) return;
    guard.fd = fd;
    guard.saved = saved;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int signal : kGuardedSignals) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kGuardCount; ++i) {
        guard.installed[i] = false;
        if (sigaction(kGuardedSignals[i], nullptr, &guard.previous[i]) != 0) continue;
        // An ignored signal does not end the process: nothing to guard against.
        if (!(guard.previous[i].sa_flags & SA_SIGINFO) && guard.previous[i].sa_handler == SIG_IGN)
            continue;
        guard.installed[i] = sigaction(kGuardedSignals[i], &action, nullptr) == 0;
    }
    guard.active = true;
}

void remove_guard() {
    if (!guard.active) return;
    for (std::size_t i = 0; i < kGuardCount; ++i)
        if (guard.installed[i]) sigaction(kGuardedSignals[i], &guard.previous[i], nullptr);
    guard.active = false;
}

// Bytes read from the terminal and not yet decoded: at most the start of one sequence and the keys
// typed after it.
struct PendingInput {
    std::uint8_t bytes[2 * posix::kMaxSequenceLength] = {};
    std::size_t size = 0;

    void drop(std::size_t count) {
        std::memmove(bytes, bytes + count, size - count);
        size -= count;
    }
};
constinit PendingInput pending;

bool read_more(int fd) {
    for (;;) {
        const ssize_t n = ::read(fd, pending.bytes + pending.size, sizeof pending.bytes - pending.size);
        if (n > 0) {
            pending.size += static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // EAGAIN means "not yet" on any descriptor: waited for, as a blocking read would wait.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0)
            if (errno != EINTR) return false;
    }
}

// Whether more bytes arrive within `ms`.  A wait that fails is no answer: taking it for the time
// passing would split a sequence into keys that were never typed.
enum class Arrival { more, none, failed };
Arrival more_arrives(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, ms);
        if (n >= 0) return n > 0 ? Arrival::more : Arrival::none;
        if (errno != EINTR) return Arrival::failed;
    }
}

// Milliseconds on the monotonic clock.
long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, posix::kReplyWaitMs) > 0 || errno == EINTR) continue;
        }
        return false;
    }
    return true;
}

// Reads the terminal's replies to the mode query.  Everything else that arrives meanwhile is keys,
// kept in `pending` in the order typed.  Ends with the device attributes, which come last, or when
// the terminal has been silent for the reply wait.
posix::TerminalAnswers await_replies(int fd) {
    posix::TerminalAnswers answers;
    std::uint8_t incoming[posix::kMaxSequenceLength];
    std::size_t size = 0;
    const auto keep_as_keys = [&](std::size_t count) {
        std::memcpy(pending.bytes + pending.size, incoming, count);
        pending.size += count;
        std::memmove(incoming, incoming + count, size - count);
        size -= count;
    };
    long long deadline = now_ms() + posix::kReplyWaitMs;
    bool extended = false;
    for (;;) {
        while (size > 0 && !answers.device_attributes) {
            const posix::ReplyScan scan = posix::scan_reply({incoming, size}, answers);
            if (scan.status == posix::ReplyStatus::need_more) break;
            if (scan.status == posix::ReplyStatus::reply) {
                std::memmove(incoming, incoming + scan.length, size - scan.length);
                size -= scan.length;
            } else {
                keep_as_keys(1);
            }
        }
        if (answers.device_attributes) break;
        // Keys and the reply in the making both fit: what is read is bounded by the room left.
        const std::size_t room = sizeof pending.bytes - pending.size - size;
        const long long left = deadline - now_ms();
        if (room == 0) break;
        const Arrival arrival =
            left <= 0 ? Arrival::none : more_arrives(fd, static_cast<int>(left));
        if (arrival == Arrival::failed) break;
        if (arrival == Arrival::none) {
            // A terminal writes a reply in one piece: one begun is waited for once more.
            if (size >= 3 && !extended) {
                extended = true;
                deadline = now_ms() + posix::kReplyWaitMs;
                continue;
            }
            break;
        }
        const std::size_t space = sizeof incoming - size;
        const ssize_t n = ::read(fd, incoming + size, room < space ? room : space);
        if (n > 0) {
            size += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
    }
    keep_as_keys(size);
    return answers;
}

// Asks for the best keyboard mode the terminal has.  The signals that the guard handles are held
// while the request goes out, so that a signal finds the request either not sent or undone by the
// restoring bytes.
void ask_keyboard_mode(int fd) {
    keyboard_mode = posix::KeyboardMode::standard;
    guard.restore_size = 0;
    if (!write_all(fd, posix::kModeQuery.data(), posix::kModeQuery.size())) return;
    const posix::ModeRequest request = posix::choose_mode(await_replies(fd));
    if (request.request_size == 0) return;
    sigset_t held, previous;
    sigemptyset(&held);
    for (int signal : kGuardedSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous);
    std::memcpy(guard.restore, request.restore, request.restore_size);
    guard.restore_size = request.restore_size;
    if (write_all(fd, request.request, request.request_size)) keyboard_mode = request.decode_as;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

Handle console_open() {
    pending.size = 0;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || fd > 2) return fd < 0 ? kInvalidHandle : fd;
    // A closed standard handle's number would make the terminal that handle: the descriptor moves
    // above them, so that a closed handle stays closed.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved < 0 ? kInvalidHandle : moved;
}

void console_close(Handle console) {
    pending.size = 0;
    if (console >= 0) close(static_cast<int>(console));
}

bool console_get_mode(Handle console, ConsoleMode& mode) {
    termios t;
    if (console < 0 || tcgetattr(static_cast<int>(console), &t) != 0) return false;
    mode = {};
    std::memcpy(mode.bytes, &t, sizeof t);
    return true;
}

bool console_set_raw_mode(Handle console, const ConsoleMode& saved) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    const termios before = termios_of(saved);
    termios raw = before;
    // Enter arrives as CR, Ctrl+S and Ctrl+Q as keys, bytes with all eight bits.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    // No line editing and no echo.  ISIG stays, for the break key Ctrl+\ alone: Ctrl+C and Ctrl+Z
    // arrive as the keys 3 and 26.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
    raw.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    // The guard is in place before the switch, so no moment in mode 0 is unguarded.
    install_guard(fd, before);
    if (!set_termios(fd, raw)) {
        remove_guard();
        return false;
    }
    ask_keyboard_mode(fd);
    return true;
}

bool console_set_mode(Handle console, const ConsoleMode& mode) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    // The keyboard mode goes back first, while the guard still covers it.
    if (guard.active) {
        write_restore(fd);
        guard.restore_size = 0;
        keyboard_mode = posix::KeyboardMode::standard;
    }
    if (!set_termios(fd, termios_of(mode))) return false;
    remove_guard();
    return true;
}

bool console_read_event(Handle console, InputEvent& event) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    for (;;) {
        if (pending.size == 0 && !read_more(fd)) return false;
        const std::span<const std::uint8_t> bytes(pending.bytes, pending.size);
        const bool full = pending.size == sizeof pending.bytes;
        posix::DecodeResult result = posix::decode_key(bytes, full, keyboard_mode);
        if (result.status == posix::DecodeStatus::need_more) {
            // Under the keyboard protocol even Esc is a sequence: the rest is on its way.
            const Arrival arrival = keyboard_mode == posix::KeyboardMode::keyboard_protocol
                                        ? Arrival::more
                                        : more_arrives(fd, posix::kEscapeDelayMs);
            if (arrival == Arrival::failed) return false;
            if (arrival == Arrival::more) {
                if (!read_more(fd)) return false;
                continue;
            }
            result = posix::decode_key(bytes, true, keyboard_mode);
        }
        pending.drop(result.length);
        if (result.status == posix::DecodeStatus::key) {
            event = result.event;
            return true;
        }
    }
}

}  // namespace quadratic::platform
