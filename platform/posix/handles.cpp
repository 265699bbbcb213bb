#include "platform/handles.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace quadratic::platform {

namespace {

// A closed pipe must be a failed write that the stream records, not a killed process.
void ignore_broken_pipes() {
    static const bool done = [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace

Handle standard_handle(StandardStream which) {
    ignore_broken_pipes();
    const int fd = which == StandardStream::input ? 0 : which == StandardStream::output ? 1 : 2;
    struct stat st {};
    if (fstat(fd, &st) != 0) return kInvalidHandle;
    return fd;
}

bool is_character_device(Handle handle) {
    struct stat st {};
    if (handle < 0 || fstat(static_cast<int>(handle), &st) != 0) return false;
    return S_ISCHR(st.st_mode);
}

long read(Handle handle, void* buffer, std::size_t size) {
    if (handle < 0) return -1;
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle), buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

long write(Handle handle, const void* buffer, std::size_t size) {
    if (handle < 0) return -1;
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(handle), buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

bool seek_to_end(Handle handle) {
    return handle >= 0 && lseek(static_cast<int>(handle), 0, SEEK_END) >= 0;
}

std::span<const std::uint8_t> inherited_descriptor_table() { return {}; }

}  // namespace quadratic::platform
