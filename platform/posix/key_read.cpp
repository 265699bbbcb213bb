#include "platform/posix/key_read.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/byte_queue.h"
#include "platform/posix/keyboard_modes.h"
#include "platform/posix/linux_console.h"
#include "platform/posix/signal_guard.h"

namespace quadratic::platform::posix {

namespace {

constexpr std::size_t kHeldKeys = 8;

struct KeyRead {
    // Bytes read and not yet decided: at most one sequence, since each byte is read only when the
    // bytes before it begin a sequence that is not yet whole.
    ByteQueue<kMaxSequenceLength + 1> pending;
    // Bytes past the key that had to be read to find the answers behind them.
    ByteQueue<4096> read_past;
    bool keeping = false;     // bytes now read are past the key
    bool discarding = false;  // the rest of a reply whose start was dropped is to be dropped
    Reading reading{};
    InputEvent held[kHeldKeys]{};
    std::size_t held_count = 0;
};
constinit KeyRead input;

// Takes the first `count` pending bytes: bytes past the key that are not a reply are kept, where
// they were sent in the terminal's own modes (in another, the shell could not read them).
void take_pending(std::size_t count, bool reply) {
    if (input.keeping && !reply && input.reading.mode == KeyboardMode::standard)
        input.read_past.append(input.pending.front(count));
    input.pending.drop_front(count);
}

bool begins_reply(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == kEsc && bytes[1] == '[' &&
           (bytes[2] == '?' || bytes[2] == '>');
}

enum class Sorted { key, reply, dropped, incomplete };

// One byte of a reply whose start was dropped: taken while it goes on, and its final byte with it.
// A byte that is no part of a reply ends it and stays.
Sorted drop_reply_tail() {
    const ReplyTail tail = reply_tail(input.pending.bytes[0]);
    if (tail != ReplyTail::goes_on) input.discarding = false;
    if (tail != ReplyTail::not_part) take_pending(1, true);
    return Sorted::dropped;
}

// Tells what the pending bytes begin with.  A reply is dropped and handed on; a beginning stays
// until more bytes decide it, or `final` says that none follow in time.  `as_typed`: the bytes
// were all read while the wait was blocked, so the Linux console's modifiers are those of the key.
Sorted sort_pending(int fd, bool final, bool as_typed, InputEvent& event, Reply& reply) {
    const std::span<const std::uint8_t> bytes = input.pending.all();
    if (bytes.empty()) return Sorted::incomplete;
    if (input.discarding) return drop_reply_tail();
    const DecodeResult result = decode(bytes, final, input.reading);
    switch (result.status) {
        case DecodeStatus::need_more: return Sorted::incomplete;
        case DecodeStatus::reply:
            input.discarding = result.reply.answer == Answer::cut_short;
            take_pending(result.length, true);
            reply = result.reply;
            return Sorted::reply;
        case DecodeStatus::skip: take_pending(result.length, false); return Sorted::dropped;
        case DecodeStatus::key: break;
    }
    event = result.event;
    const bool alone = as_typed && result.length == bytes.size() &&
                       wait_ready(fd, POLLIN, 0) == Ready::timeout;
    const bool is_key = !alone || console_key_state(fd, bytes.first(result.length), event);
    take_pending(result.length, false);
    return is_key ? Sorted::key : Sorted::dropped;
}

// How long the rest of a sequence is awaited: a moment for a lone ESC, which may be the Esc key;
// longer for a reply begun, for an ESC while an answer is on its way (it comes as slowly as the
// answers before it), and under the keyboard protocol, where an ESC is never alone.
long long sequence_wait_ms(bool answers_due) {
    if (begins_reply(input.pending.all()) || answers_due) return kReplyWaitMs;
    return input.reading.mode == KeyboardMode::keyboard_protocol ? kReplyWaitMs : kEscapeDelayMs;
}

enum class ByteRead { byte, none, interrupted, failed };

// Reads one byte, waiting up to `ms` for it (no limit when negative).  A read from the background
// stops the process as the system stops a background job, until it is in the foreground.
ByteRead read_byte(int fd, long long ms) {
    for (;;) {
        const Ready ready = wait_ready(fd, POLLIN, ms);
        if (ready == Ready::timeout) return ByteRead::none;
        if (ready == Ready::interrupted) return ByteRead::interrupted;
        if (ready == Ready::failed) return ByteRead::failed;
        wait_for_foreground(fd, SIGTTIN);
        std::uint8_t byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) {
            input.pending.append({&byte, 1});
            return ByteRead::byte;
        }
        // EAGAIN means "not yet" on any descriptor (another reader took the byte): waited for.
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return ByteRead::failed;
    }
}

// How long the first byte of the next item is awaited: no limit, until `until_ms`, or, with bytes
// begun, the wait for the rest of a sequence.
long long next_wait_ms(long long until_ms, bool answers_due) {
    if (!input.pending.empty()) return sequence_wait_ms(answers_due);
    return until_ms < 0 ? -1 : until_ms - now_ms();
}

bool may_give_back() {
#ifdef TIOCSTI
    // Linux may forbid it (dev.tty.legacy_tiocsti = 0); older kernels have no such switch.
    const int fd = open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char setting = '1';
    const bool read_it = ::read(fd, &setting, 1) == 1;
    close(fd);
    return !read_it || setting != '0';
#else
    return false;
#endif
}

}  // namespace

Next read_next(int fd, long long until_ms, bool answers_due, bool as_typed, InputEvent& event,
               Reply& reply) {
    bool final = false;
    // Only a key whose bytes came while the wait was blocked, with nothing before them (bytes
    // left from before, or typed ahead and waiting) and nothing after them.
    const bool typed_here = as_typed && input.pending.empty() &&
                            wait_ready(fd, POLLIN, 0) == Ready::timeout;
    for (;;) {
        const Sorted sorted = sort_pending(fd, final, typed_here, event, reply);
        if (sorted == Sorted::key) return Next::key;
        if (sorted == Sorted::reply) return Next::reply;
        final = false;
        if (sorted == Sorted::dropped) continue;
        if (input.pending.full()) {
            final = true;
            continue;
        }
        const long long wait = next_wait_ms(until_ms, answers_due);
        if (input.pending.empty() && until_ms >= 0 && wait <= 0) return Next::silent;
        const ByteRead read = read_byte(fd, wait);
        if (read == ByteRead::interrupted) return Next::interrupted;
        if (read == ByteRead::failed) return Next::failed;
        if (read == ByteRead::none && input.pending.empty()) return Next::silent;
        final = read == ByteRead::none;
    }
}

void decode_as(KeyboardMode mode) { input.reading.mode = mode; }
KeyboardMode decoding() { return input.reading.mode; }
void decode_from(Terminal terminal) { input.reading.terminal = terminal; }

void hold_key(const InputEvent& event) {
    // Past the key that the wait returns, keys are bytes kept for whoever reads next.
    if (!input.keeping && input.held_count < kHeldKeys) input.held[input.held_count++] = event;
}

bool take_held_key(InputEvent& event) {
    if (input.held_count == 0) return false;
    event = input.held[0];
    for (std::size_t i = 1; i < input.held_count; ++i) input.held[i - 1] = input.held[i];
    --input.held_count;
    return true;
}

bool key_held() { return input.held_count > 0; }

bool sequence_begun() { return !input.pending.empty() || input.discarding; }

void keep_bytes_read_past() { input.keeping = true; }

void take_waiting_bytes(int fd) {
    // Bytes read and not decoded are past the key too.
    take_pending(input.pending.size, false);
    if (input.read_past.empty() || input.reading.mode != KeyboardMode::standard || !may_give_back())
        return;
    std::uint8_t bytes[256];
    while (!input.read_past.full()) {
        const std::size_t room = sizeof input.read_past.bytes - input.read_past.size;
        const ssize_t n = ::read(fd, bytes, room < sizeof bytes ? room : sizeof bytes);
        if (n <= 0) break;
        input.read_past.append({bytes, static_cast<std::size_t>(n)});
    }
}

void give_back_bytes_read_past(int fd) {
#ifdef TIOCSTI
    if (!input.read_past.empty() && may_give_back()) {
        for (const std::uint8_t byte : input.read_past.all())
            if (ioctl(fd, TIOCSTI, &byte) != 0) break;
    }
#endif
    (void)fd;
    input.read_past.clear();
    input.keeping = false;
}

void reset_key_read() {
    input.pending.clear();
    input.read_past.clear();
    input.keeping = false;
    input.discarding = false;
    input.reading = {};
    input.held_count = 0;
}

}  // namespace quadratic::platform::posix
