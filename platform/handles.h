// The operating-system seam for standard handles and file input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quadratic::platform {

// An open file of the operating system: a descriptor on POSIX, a HANDLE on Win32.
using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

enum class StandardStream { input, output, error };

// The process's standard handle (GetStdHandle); kInvalidHandle when there is none.  The first call
// also prepares the process for writing to them (POSIX: a write to a pipe without a reader fails
// with an error instead of killing the process).
Handle standard_handle(StandardStream which);

// Whether the handle is a character device (a console, a terminal, the null device).
bool is_character_device(Handle handle);

// Reads at most size bytes; the count read (0 at the end of a file) or -1 for a failure.
// Interrupted calls are retried; a handle with nothing to read yet is waited for, as a blocking
// handle would wait (its own flags are never changed).
long read(Handle handle, void* buffer, std::size_t size);

// Writes all size bytes as one blocking write does: a short count, an interrupted call or a handle
// not ready to take bytes yet go on with the rest.  Returns size; when a failure stops it, the
// count that went out before the failure (below size), or -1 when none did.
long write(Handle handle, const void* buffer, std::size_t size);

// Moves the file position to the end of the file, before each write of a descriptor opened for
// appending; false when the handle cannot seek (a pipe, a console).
bool seek_to_end(Handle handle);

// The table of descriptors that a launching process handed down in the start-up information
// (Win32: cbReserved2/lpReserved2 of STARTUPINFO); empty where the platform has none.
std::span<const std::uint8_t> inherited_descriptor_table();

}  // namespace quadratic::platform
