#include "platform/handles.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <limits>

namespace quadratic::platform {

namespace {

HANDLE to_native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// One call of the system moves at most a DWORD's worth of bytes.
DWORD clamp_count(std::size_t size) {
    constexpr std::size_t most = std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(size < most ? size : most);
}

}  // namespace

Handle standard_handle(StandardStream which) {
    const DWORD id = which == StandardStream::input    ? STD_INPUT_HANDLE
                     : which == StandardStream::output ? STD_OUTPUT_HANDLE
                                                       : STD_ERROR_HANDLE;
    // A process started without standard handles has NULL here, not INVALID_HANDLE_VALUE.
    const HANDLE handle = GetStdHandle(id);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kInvalidHandle;
    return reinterpret_cast<Handle>(handle);
}

bool is_character_device(Handle handle) {
    if (handle == kInvalidHandle) return false;
    return GetFileType(to_native(handle)) == FILE_TYPE_CHAR;
}

long read(Handle handle, void* buffer, std::size_t size) {
    if (handle == kInvalidHandle) return -1;
    DWORD count = 0;
    if (ReadFile(to_native(handle), buffer, clamp_count(size), &count, nullptr)) {
        return static_cast<long>(count);
    }
    // The writer of a pipe has closed its end: that is the end of the input, not a fault.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return -1;
}

long write(Handle handle, const void* buffer, std::size_t size) {
    if (handle == kInvalidHandle) return -1;
    // A blocking WriteFile takes everything or fails; the loop covers what it cannot take at once
    // (more than a DWORD's worth) and a failure after part of the bytes went out.
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        DWORD count = 0;
        const BOOL ok =
            WriteFile(to_native(handle), bytes + done, clamp_count(size - done), &count, nullptr);
        done += count;
        if (!ok || count == 0) break;
    }
    if (done == 0 && size > 0) return -1;
    return static_cast<long>(done);
}

bool seek_to_end(Handle handle) {
    if (handle == kInvalidHandle) return false;
    const LARGE_INTEGER zero{};
    return SetFilePointerEx(to_native(handle), zero, nullptr, FILE_END) != 0;
}

std::span<const std::uint8_t> inherited_descriptor_table() {
    // The reserved block lives in the process parameters for the life of the process.
    static const std::span<const std::uint8_t> table = [] {
        STARTUPINFOA info{};
        info.cb = sizeof info;
        GetStartupInfoA(&info);
        if (info.lpReserved2 == nullptr || info.cbReserved2 == 0) {
            return std::span<const std::uint8_t>{};
        }
        return std::span<const std::uint8_t>{info.lpReserved2, info.cbReserved2};
    }();
    return table;
}

}  // namespace quadratic::platform
