#include "platform/process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quadratic::platform {

// ExitProcess keeps all 32 bits: a status of -1 reads back as 4294967295.
void end_process(std::uint32_t status) { ExitProcess(status); }

}  // namespace quadratic::platform
