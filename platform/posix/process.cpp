#include "platform/process.h"

#include <unistd.h>

namespace quadratic::platform {

void end_process(std::uint32_t status) { _exit(static_cast<int>(status & 0xFFu)); }

}  // namespace quadratic::platform
