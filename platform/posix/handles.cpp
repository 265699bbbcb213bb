#include "platform/handles.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quadratic::platform {

namespace {

// The program has one thread, so a plain flag does what a guarded local static would, without the
// C++ run-time's guard functions (see docs/performance.md: the program links only the C library).
constinit bool broken_pipes_ignored = false;

// A closed pipe must be a failed write that the stream records, not a killed process.
void ignore_broken_pipes() {
    if (broken_pipes_ignored) return;
    broken_pipes_ignored = true;
    // One call of signal: an ignored signal has no handler whose mask or flags could matter, and
    // each further C library function costs the dynamic linker a binding at its first call.
    std::signal(SIGPIPE, SIG_IGN);
}

// Start-up asks of each standard descriptor whether it is open, then whether it is a character
// device: one fstat answers both.  standard_handle keeps the file type it saw, and the next
// is_character_device of that descriptor takes it, once; any later question asks fstat again.
constexpr int kStandardDescriptors = 3;
constinit bool type_kept[kStandardDescriptors] = {};
constinit bool kept_is_character_device[kStandardDescriptors] = {};

// A descriptor that the parent shares with O_NONBLOCK set says "not yet" where a blocking one would
// wait.  Its flags belong to the parent too, so the wait is a poll, never a change of the flags.
bool not_ready(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// False when poll itself fails; a hang-up or an error condition counts as ready, so that the next
// call of read or write reports it.
bool wait_until_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// A read that failed: tried again when a signal interrupted it, or once the descriptor is ready;
// apart, so that a read that succeeds at once keeps few registers.
[[gnu::noinline]] long read_after_failure(int fd, void* buffer, std::size_t size) {
    for (;;) {
        if (errno != EINTR && (!not_ready(errno) || !wait_until_ready(fd, POLLIN))) return -1;
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<long>(n);
    }
}

}  // namespace

Handle standard_handle(StandardStream which) {
    ignore_broken_pipes();
    const int fd = which == StandardStream::input ? 0 : which == StandardStream::output ? 1 : 2;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        type_kept[fd] = false;
        return kInvalidHandle;
    }
    type_kept[fd] = true;
    kept_is_character_device[fd] = S_ISCHR(st.st_mode);
    return fd;
}

bool is_character_device(Handle handle) {
    if (handle < 0) return false;
    if (handle < kStandardDescriptors && type_kept[handle]) {
        type_kept[handle] = false;
        return kept_is_character_device[handle];
    }
    struct stat st;
    if (fstat(static_cast<int>(handle), &st) != 0) return false;
    return S_ISCHR(st.st_mode);
}

long read(Handle handle, void* buffer, std::size_t size) {
    if (handle < 0) return -1;
    const int fd = static_cast<int>(handle);
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) [[likely]]
        return static_cast<long>(n);
    return read_after_failure(fd, buffer, size);
}

long write(Handle handle, const void* buffer, std::size_t size) {
    if (handle < 0) return -1;
    const int fd = static_cast<int>(handle);
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && not_ready(errno) && wait_until_ready(fd, POLLOUT)) continue;
        // A real error, or a descriptor that takes nothing (a count of 0 for a non-empty write).
        break;
    }
    if (done == 0 && size > 0) return -1;
    return static_cast<long>(done);
}

bool seek_to_end(Handle handle) {
    return handle >= 0 && lseek(static_cast<int>(handle), 0, SEEK_END) >= 0;
}

std::span<const std::uint8_t> inherited_descriptor_table() { return {}; }

}  // namespace quadratic::platform
