/*
 * Ends the process through _exit, once write_coverage has returned.
 */
#include "platform/process.h"

#include <unistd.h>

#include "platform/posix/coverage.h"

namespace quadratic::platform {

// _exit never returns, so coverage must come first; status 256 ends as 0.
void end_process(std::uint32_t status) {
    posix::write_coverage();
    _exit(static_cast<int>(status & 0xFFu));
}

}  // namespace quadratic::platform
