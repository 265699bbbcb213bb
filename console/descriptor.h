// Descriptors 0, 1 and 2: the run-time library's handles on standard input, output and error, with
// the text-mode translation of line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/byte_vectors.h"
#include "platform/handles.h"

namespace quadratic::console {

struct Descriptor {
    platform::Handle handle = platform::kInvalidHandle;
    bool text_mode = true;  // line feed out as CR LF; carriage returns dropped on input
    bool character_device = false;
    bool append = false;
    bool end_seen = false;        // a 0x1A was read: the input has ended for good
    bool line_feed_owed = false;  // a failed write sent the CR of a CR LF but not its LF
};

inline constexpr int kDescriptorCount = 3;

// The descriptor table of the process: descriptors 0 to kDescriptorCount - 1.  Any other number
// gives a descriptor with no handle, fresh at each call, so that nothing done to it stays.
Descriptor& descriptor(int fd);

// Start-up: binds descriptors 0-2 to the standard handles, or takes handles and flags from the
// table that the launching process handed down when its size is exactly 4 + 5 * count.
void bind_descriptors();

// Reads the handed-down table into the descriptors; false (nothing changed) when its size is off.
bool bind_inherited_descriptors(std::span<const std::uint8_t> table);

// Writes count bytes; in text mode every line feed goes out as CR LF, in pieces of at most 128
// bytes that never split a CR from its LF.  Returns count, -1 when a write failed, or a smaller
// count when a failure stopped a piece part of the way.  `sent`, when given, learns how many of
// the bytes went out before a failure, those of a piece that went out in part included (a line
// feed whose CR alone went out is owed, not counted): the stream buffer keeps the rest.
int _write(int fd, const void* bytes, unsigned count, unsigned* sent = nullptr);

// Reads up to count bytes; in text mode a 0x1A ends the input for good and carriage returns never
// arrive.  Returns the count delivered (0 at the end of input) or -1 when a read failed.
// `bounds`, when given, learns bounds of the bytes delivered: their least and greatest byte where
// the read found them on its way (a long text-mode read, on a target with vector registers), else
// bounds that hold any byte.
int _read(int fd, void* bytes, unsigned count, ByteBounds* bounds = nullptr);

}  // namespace quadratic::console
