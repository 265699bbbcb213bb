#include "platform/process.h"

#include <wasi/api.h>

namespace quadratic::platform {

// The page takes all 32 bits of the status, as ExitProcess does.
void end_process(std::uint32_t status) { __wasi_proc_exit(status); }

}  // namespace quadratic::platform
