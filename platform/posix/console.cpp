#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/control_sequence.h"
#include "platform/posix/coverage.h"
#include "platform/posix/key_decode.h"
#include "platform/posix/keyboard_modes.h"
#include "platform/posix/linux_console.h"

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

// Writes every byte, through EINTR and through EAGAIN (a terminal shared with O_NONBLOCK set says
// "not yet": waited for, as a blocking write would wait).  Only async-signal-safe calls, since the
// signal guard writes with it too.
bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        pollfd p{fd, POLLOUT, 0};
        while (poll(&p, 1, -1) < 0)
            if (errno != EINTR) return false;
    }
    return true;
}

// While the terminal is in mode 0 a guard catches the signals that end or stop the process.  One
// that ends it first sets the keyboard modes and the saved mode back, so that the shell is not
// left without echo and line editing or with keys it cannot read, then ends the process by the
// same signal with the disposition that it had before.  One that stops it (job control) sets them
// back, stops, and when the process goes on in the foreground sets mode 0 and the keyboard modes
// up again, as full-screen programs do.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kStoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr std::size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr std::size_t kGuardCount = kEndingCount + sizeof kStoppingSignals / sizeof(int);

constexpr int guarded_signal(std::size_t i) {
    return i < kEndingCount ? kEndingSignals[i] : kStoppingSignals[i - kEndingCount];
}

sigset_t guarded_set() {
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < kGuardCount; ++i) sigaddset(&set, guarded_signal(i));
    return set;
}

struct SignalGuard {
    int fd = -1;
    termios saved{};
    termios raw{};
    struct sigaction previous[kGuardCount]{};
    struct sigaction own[kGuardCount]{};
    bool installed[kGuardCount]{};
    bool active = false;
    // The keyboard modes asked for, and the bytes that set them back; empty when nothing was asked.
    char request[posix::kMaxModeSequence] = {};
    std::size_t request_size = 0;
    char restore[posix::kMaxModeSequence] = {};
    std::size_t restore_size = 0;
    // What is in force now and must be undone, exactly once.  Changed only with the guarded
    // signals blocked (in the handlers, which block them all, or under HeldSignals).
    volatile sig_atomic_t raw_in_force = 0;
    volatile sig_atomic_t modes_pushed = 0;
};
constinit SignalGuard guard;

// The guarded signals held for a scope: one that comes meanwhile is handled at its end.
class HeldSignals {
public:
    HeldSignals() {
        const sigset_t set = guarded_set();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_{};
};

// Sets back what is in force.  Async-signal-safe; called with the guarded signals blocked.
void undo_terminal() {
    if (guard.modes_pushed) {
        write_all(guard.fd, guard.restore, guard.restore_size);
        guard.modes_pushed = 0;
    }
    if (guard.raw_in_force) {
        set_termios(guard.fd, guard.saved);
        guard.raw_in_force = 0;
    }
}

// Sets mode 0 and the keyboard modes up again.  Async-signal-safe; called with the guarded signals
// blocked.
void redo_terminal() {
    if (set_termios(guard.fd, guard.raw)) guard.raw_in_force = 1;
    if (guard.request_size == 0) return;
    guard.modes_pushed = 1;
    write_all(guard.fd, guard.request, guard.request_size);
}

std::size_t guard_index(int signal) {
    for (std::size_t i = 0; i < kGuardCount; ++i)
        if (guarded_signal(i) == signal) return i;
    return 0;
}

void on_ending_signal(int signal) {
    const int saved_errno = errno;
    undo_terminal();
    const std::size_t i = guard_index(signal);
    sigaction(signal, &guard.previous[i], nullptr);
    if (guard.previous[i].sa_handler == SIG_DFL) posix::write_coverage();
    // Blocked until this handler returns, then delivered with the previous disposition.
    raise(signal);
    errno = saved_errno;
}

void on_stopping_signal(int signal) {
    const int saved_errno = errno;
    undo_terminal();
    const std::size_t i = guard_index(signal);
    sigaction(signal, &guard.previous[i], nullptr);
    raise(signal);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    // The process stops here, by the signal's previous disposition, and goes on after SIGCONT.
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(signal, &guard.own[i], nullptr);
    // In the background the terminal is the shell's: the next read stops the process again, until
    // it is in the foreground.
    if (tcgetpgrp(guard.fd) == getpgrp()) redo_terminal();
    errno = saved_errno;
}

void install_guard(int fd, const termios& saved, const termios& raw) {
    if (guard.active) return;
    guard.fd = fd;
    guard.saved = saved;
    guard.raw = raw;
    guard.request_size = 0;
    guard.restore_size = 0;
    const sigset_t all = guarded_set();
    for (std::size_t i = 0; i < kGuardCount; ++i) {
        guard.installed[i] = false;
        guard.own[i] = {};
        guard.own[i].sa_handler = i < kEndingCount ? on_ending_signal : on_stopping_signal;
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
}

// How the terminal's bytes are read in the wait: the keyboard mode in force, and the terminal.
constinit posix::Reading reading{};

// Bytes of keys read from the terminal and not yet decoded, in the order typed.  The first
// `earlier` of them were sent before the terminal took the keyboard modes asked for, and are
// decoded as the default modes send them.  Keys typed during the exchange with the terminal are
// kept up to the room; a flood beyond it is read past, so that the answers behind it are found.
struct PendingInput {
    std::uint8_t bytes[4096] = {};
    std::size_t size = 0;
    std::size_t earlier = 0;

    void drop(std::size_t count) {
        std::memmove(bytes, bytes + count, size - count);
        size -= count;
        earlier = earlier > count ? earlier - count : 0;
    }
    void keep(const std::uint8_t* from, std::size_t count) {
        const std::size_t room = sizeof bytes - size;
        const std::size_t n = count < room ? count : room;
        std::memcpy(bytes + size, from, n);
        size += n;
    }
};
constinit PendingInput pending;

// The exchange's state, which outlasts it: answers asked for and not yet come are recognised in
// the wait and before the wait returns.
struct Exchange {
    int owed = 0;             // device attributes asked for whose answer has not come
    bool discarding = false;  // the rest of a reply whose start was dropped is to be dropped
    bool marking = false;     // the next device attributes mark where the new modes start
    bool answering = false;   // the terminal has answered something: what it owes is on its way
    long long last_query_ms = 0;
    // Bytes of a round not yet told apart: at most the start of one reply or of a key.
    std::uint8_t incoming[posix::kMaxSequenceLength] = {};
    std::size_t incoming_size = 0;

    void drop_incoming(std::size_t count) {
        std::memmove(incoming, incoming + count, incoming_size - count);
        incoming_size -= count;
    }
};
constinit Exchange exchange;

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
Arrival more_arrives(int fd, long long ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, static_cast<int>(ms < 0 ? 0 : ms));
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

// One byte of a reply whose start was dropped: taken while it goes on, and its final byte with it.
// A byte that is no part of a reply ends it and stays.
bool drop_reply_tail(std::uint8_t byte) {
    const posix::ReplyTail tail = posix::reply_tail(byte);
    if (tail != posix::ReplyTail::goes_on) exchange.discarding = false;
    return tail != posix::ReplyTail::not_part;
}

// A reply recognised: the device attributes pay what is owed, and the first one after a request
// marks where the bytes of the new modes start.  The rest of one cut short is dropped as it comes.
void count_reply(const posix::Reply& reply) {
    exchange.answering = true;
    exchange.discarding = reply.answer == posix::Answer::cut_short;
    if (reply.answer != posix::Answer::primary_attributes) return;
    if (exchange.owed > 0) --exchange.owed;
    if (exchange.marking) {
        exchange.marking = false;
        pending.earlier = pending.size;
    }
}

// Takes apart what a round has read: replies recorded and dropped, keys kept in order.  A beginning
// stays until more bytes decide it, or `final` says that none follow in time.
void sort_incoming(bool final, posix::TerminalAnswers& answers) {
    while (exchange.incoming_size > 0) {
        if (exchange.discarding) {
            if (drop_reply_tail(exchange.incoming[0])) exchange.drop_incoming(1);
            continue;
        }
        const posix::DecodeResult front =
            posix::decode({exchange.incoming, exchange.incoming_size}, final, reading);
        if (front.status == posix::DecodeStatus::need_more) return;
        if (front.status != posix::DecodeStatus::reply) {
            pending.keep(exchange.incoming, front.length);
            exchange.drop_incoming(front.length);
            continue;
        }
        exchange.drop_incoming(front.length);
        posix::record_reply(front.reply, answers);
        count_reply(front.reply);
    }
}

bool read_incoming(int fd) {
    for (;;) {
        const std::size_t room = sizeof exchange.incoming - exchange.incoming_size;
        const ssize_t n = ::read(fd, exchange.incoming + exchange.incoming_size, room);
        if (n > 0) {
            exchange.incoming_size += static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool send_queries(int fd, std::string_view queries) {
    if (!write_all(fd, queries.data(), queries.size())) return false;
    ++exchange.owed;
    exchange.last_query_ms = now_ms();
    return true;
}

// One round: the queries, which end with the device attributes, then the answers, read until the
// device attributes have come, the terminal has been silent for the reply wait, or the round's
// limit has passed.  Each byte that comes waits again, so a reply is one however slowly it comes.
bool run_round(int fd, std::string_view queries, posix::TerminalAnswers& answers) {
    answers.device_attributes = false;
    if (!send_queries(fd, queries)) return false;
    const long long limit = exchange.last_query_ms + posix::kRoundLimitMs;
    long long silent_until = exchange.last_query_ms + posix::kReplyWaitMs;
    for (;;) {
        sort_incoming(false, answers);
        if (answers.device_attributes) return true;
        const long long until = silent_until < limit ? silent_until : limit;
        if (more_arrives(fd, until - now_ms()) != Arrival::more || !read_incoming(fd)) break;
        silent_until = now_ms() + posix::kReplyWaitMs;
    }
    sort_incoming(true, answers);
    return answers.device_attributes;
}

// Writes the request, with the guarded signals held from before the restoring bytes are in place
// until the request is out: a signal finds it either not sent or to be undone.
void push_modes(int fd, const posix::ModeRequest& request) {
    HeldSignals held;
    std::memcpy(guard.request, request.request, request.request_size);
    guard.request_size = request.request_size;
    std::memcpy(guard.restore, request.restore, request.restore_size);
    guard.restore_size = request.restore_size;
    guard.modes_pushed = 1;
    write_all(fd, request.request, request.request_size);
}

// Asks the terminal what it is (what every terminal reads harmlessly), then, only a terminal that
// reads private markers, which keyboard modes it has, and asks for the best of them.
void ask_keyboard_mode(int fd) {
    const char* term = std::getenv("TERM");
    const std::string_view term_name = term != nullptr ? term : "";
    posix::TerminalAnswers answers;
    reading = {posix::KeyboardMode::standard, posix::terminal_of(answers, term_name)};
    pending.earlier = 0;
    const bool answered = run_round(fd, posix::kMarkerQuery, answers);
    // The terminal's identity, from its secondary attributes where it gave them.
    reading.terminal = posix::terminal_of(answers, term_name);
    const bool knows_markers = answered && answers.secondary_attributes;
    if (knows_markers && run_round(fd, posix::mode_query(answers), answers)) {
        const posix::ModeRequest request = posix::choose_mode(answers);
        if (request.request_size > 0) {
            push_modes(fd, request);
            exchange.marking = true;
            // Unanswered, everything so far counts as sent before the request.
            if (!run_round(fd, posix::kModeMark, answers)) pending.earlier = pending.size;
            exchange.marking = false;
            reading.mode = request.decode_as;
        }
    }
    pending.keep(exchange.incoming, exchange.incoming_size);
    exchange.incoming_size = 0;
}

// Replies asked for and not yet come are awaited a moment before the mode goes back, so that they
// do not reach the shell as typed bytes.  Whatever else comes meanwhile is dropped: the wait has
// its key.
void drain_owed_replies(int fd) {
    const long long until = exchange.last_query_ms + 2 * posix::kReplyWaitMs;
    while (exchange.owed > 0 || exchange.discarding) {
        if (pending.size == 0) {
            if (more_arrives(fd, until - now_ms()) != Arrival::more || !read_more(fd)) return;
        }
        if (exchange.discarding) {
            if (drop_reply_tail(pending.bytes[0])) pending.drop(1);
            continue;
        }
        const std::span<const std::uint8_t> bytes(pending.bytes, pending.size);
        const posix::DecodeResult front = posix::decode(bytes, now_ms() >= until, reading);
        // Only a control sequence begun may still be a reply.
        const bool csi_begun = bytes[0] == posix::kEsc && (bytes.size() == 1 || bytes[1] == '[');
        if (front.status == posix::DecodeStatus::need_more && csi_begun) {
            if (more_arrives(fd, until - now_ms()) != Arrival::more || !read_more(fd)) return;
            continue;
        }
        if (front.status != posix::DecodeStatus::reply) return;
        pending.drop(front.length);
        count_reply(front.reply);
    }
}

// What the front of the pending bytes gave.
enum class Taken { key, nothing, failed };

// How long the rest of a sequence is awaited: a moment for a lone ESC, which may be the Esc key;
// longer for a reply begun, for an ESC while a terminal that has been answering still owes its
// answer (it comes as slowly as the answers before it), and under the keyboard protocol, where an
// ESC is never alone.
int sequence_wait_ms(std::span<const std::uint8_t> bytes) {
    if (posix::begins_reply(bytes)) return posix::kReplyWaitMs;
    if (exchange.owed > 0 && exchange.answering) return posix::kReplyWaitMs;
    return reading.mode == posix::KeyboardMode::keyboard_protocol ? posix::kReplyWaitMs
                                                                   : posix::kEscapeDelayMs;
}

// A reply at the front is dropped; anything else is decoded as the keys of its modes.  `fresh`:
// the pending bytes were read while the wait was blocked, none typed ahead.
Taken take_front(int fd, InputEvent& event, bool fresh) {
    const bool earlier = pending.earlier > 0;
    const std::span<const std::uint8_t> bytes(pending.bytes, earlier ? pending.earlier : pending.size);
    // Bytes sent before the terminal took the new modes are read in its default modes.
    const posix::Reading how{earlier ? posix::KeyboardMode::standard : reading.mode,
                             reading.terminal};
    bool final = earlier || pending.size == sizeof pending.bytes;
    for (;;) {
        const posix::DecodeResult result = posix::decode(bytes, final, how);
        if (result.status == posix::DecodeStatus::reply) {
            pending.drop(result.length);
            count_reply(result.reply);
            return Taken::nothing;
        }
        if (result.status == posix::DecodeStatus::need_more) {
            const Arrival arrival = more_arrives(fd, sequence_wait_ms(bytes));
            if (arrival == Arrival::failed) return Taken::failed;
            if (arrival == Arrival::more) return read_more(fd) ? Taken::nothing : Taken::failed;
            final = true;
            continue;
        }
        InputEvent key = result.event;
        // The Linux console's modifiers, for a key that came alone while the wait was blocked.
        const bool alone = fresh && result.length == pending.size;
        const bool is_key =
            result.status == posix::DecodeStatus::key &&
            (!alone || posix::console_key_state(fd, bytes.first(result.length), key));
        pending.drop(result.length);
        if (!is_key) return Taken::nothing;
        event = key;
        return Taken::key;
    }
}

}  // namespace

Handle console_open() {
    // Constant-initialised storage starts empty: only an open after the first clears the bytes
    // and the exchange that an earlier one may have left.
    static constinit bool opened_before = false;
    if (opened_before) {
        pending = {};
        exchange = {};
    }
    opened_before = true;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || fd > 2) return fd < 0 ? kInvalidHandle : fd;
    // A closed standard handle's number would make the terminal that handle: the descriptor moves
    // above them, so that a closed handle stays closed.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved < 0 ? kInvalidHandle : moved;
}

void console_close(Handle console) {
    pending = {};
    exchange = {};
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
    install_guard(fd, before, raw);
    {
        HeldSignals held;
        if (!set_termios(fd, raw)) {
            remove_guard();
            return false;
        }
        guard.raw_in_force = 1;
    }
    ask_keyboard_mode(fd);
    return true;
}

bool console_set_mode(Handle console, const ConsoleMode& mode) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    if (guard.active) drain_owed_replies(fd);
    // The keyboard modes go back first, and the whole undoing is one step that a signal cannot
    // enter: it finds the terminal either in the wait's modes or set back.
    HeldSignals held;
    if (guard.modes_pushed) {
        write_all(fd, guard.restore, guard.restore_size);
        guard.modes_pushed = 0;
    }
    reading = {};
    const bool set = set_termios(fd, termios_of(mode));
    guard.raw_in_force = 0;
    remove_guard();
    return set;
}

bool console_read_event(Handle console, InputEvent& event) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    bool fresh = false;
    for (;;) {
        if (pending.size == 0) {
            fresh = true;
            if (!read_more(fd)) return false;
        }
        if (exchange.discarding) {
            if (drop_reply_tail(pending.bytes[0])) pending.drop(1);
            continue;
        }
        const Taken taken = take_front(fd, event, fresh);
        if (taken == Taken::failed) return false;
        if (taken == Taken::key) return true;
    }
}

}  // namespace quadratic::platform
