// The operating-system seam for ending the process.
#pragma once

#include <cstdint>

namespace quadratic::platform {

// Ends the process at once with the status (ExitProcess; on POSIX the low byte is kept).  Runs no
// exit procedures of the C or C++ run-time.
[[noreturn]] void end_process(std::uint32_t status);

}  // namespace quadratic::platform
