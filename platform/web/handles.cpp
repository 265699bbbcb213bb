/*
 * Carries out the platform's handle operations with WASI calls, a handle being the descriptor
 * number itself. standard_handle gives out such a number once the host confirms it, and the other
 * functions work on it from there. Failures come back as kInvalidHandle, false or -1, and no state
 * is kept between calls.
 */
#include "platform/handles.h"

#include <wasi/api.h>

namespace quadratic::platform {

namespace {

// The descriptor type is unsigned, so -1 would turn into 4294967295; callers check the sign first.
__wasi_fd_t native(Handle handle) { return static_cast<__wasi_fd_t>(handle); }

}  // namespace

// Descriptors 0, 1 and 2 are the ones the page provides: the console, or the text given as input
// and the output shown for it.
Handle standard_handle(StandardStream which) {
    const Handle fd = which == StandardStream::input ? 0 : which == StandardStream::output ? 1 : 2;
    __wasi_fdstat_t stat{};
    // The status itself goes unused; the query only tells whether the descriptor is open.
    if (__wasi_fd_fdstat_get(native(fd), &stat) != 0) return kInvalidHandle;
    return fd;
}

bool is_character_device(Handle handle) {
    __wasi_fdstat_t stat{};
    if (handle < 0 || __wasi_fd_fdstat_get(native(handle), &stat) != 0) return false;
    return stat.fs_filetype == __WASI_FILETYPE_CHARACTER_DEVICE;
}

long read(Handle handle, void* buffer, std::size_t size) {
    if (handle < 0) return -1;
    const __wasi_iovec_t vector{static_cast<std::uint8_t*>(buffer), size};
    for (;;) {
        __wasi_size_t count = 0;
        const __wasi_errno_t error = __wasi_fd_read(native(handle), &vector, 1, &count);
        // The count can be less than size, so a caller that needs all the bytes must call again.
        if (error == 0) return static_cast<long>(count);
        if (error != __WASI_ERRNO_INTR) return -1;
    }
}

long write(Handle handle, const void* buffer, std::size_t size) {
    if (handle < 0) return -1;
    const __wasi_ciovec_t vector{static_cast<const std::uint8_t*>(buffer), size};
    for (;;) {
        __wasi_size_t count = 0;
        const __wasi_errno_t error = __wasi_fd_write(native(handle), &vector, 1, &count);
        if (error == 0) return static_cast<long>(count);
        if (error != __WASI_ERRNO_INTR) return -1;
    }
}

bool seek_to_end(Handle handle) {
    __wasi_filesize_t position = 0;
    return handle >= 0 && __wasi_fd_seek(native(handle), 0, __WASI_WHENCE_END, &position) == 0;
}

std::span<const std::uint8_t> inherited_descriptor_table() { return {}; }

}  // namespace quadratic::platform
