// The top-level fault handler: what ends the process when the arithmetic traps.
#pragma once

#include <cstdint>

#include "arith/unit.h"

namespace quadratic::frame {

// The exit status of a fault, as the Windows exception code; POSIX keeps its low byte.
std::uint32_t fault_status(arith::Fault fault);
// The report line of a fault ("floating-point fault: zero divide").
const char* fault_text(arith::Fault fault);

// Flushes cout's buffer, reports the fault on standard error and ends the process with the
// fault's status; no other shut-down work runs.
[[noreturn]] void on_arithmetic_fault(arith::Fault fault);

}  // namespace quadratic::frame
