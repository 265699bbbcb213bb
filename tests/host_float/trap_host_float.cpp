// Preloaded into the program: puts the host's floating-point units into a hostile state before the
// program's own code starts.  The x87 unit computes to 24 bits, rounds up and has every exception
// unmasked; SSE rounds up, flushes results and operands that are denormal to zero and has every
// exception unmasked.  The first host floating-point instruction whose result is inexact, invalid,
// a division by zero, too large, too small or denormal then ends the process with SIGFPE, and any
// other computes otherwise than by default.  The program's arithmetic is a software model: it must
// not notice.  x86 only; the library itself does no floating point.
#include <cstdint>

namespace {

// Bits 0 to 5 clear: no exception masked.  Precision field (bits 8, 9) 00: 24 bits.  Rounding field
// (bits 10, 11) 10: up.  Bit 6 is reserved and set.
constexpr std::uint16_t kX87Control = 0x0840;
// Bits 7 to 12 clear: no exception masked.  Bit 6: denormals are zero.  Bits 13, 14 10: rounding
// up.  Bit 15: flush to zero.  The flags (bits 0 to 5) clear.
constexpr std::uint32_t kMxcsr = 0x0040 | 0x4000 | 0x8000;

__attribute__((constructor)) void make_the_host_unit_hostile() {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(kX87Control));
    asm volatile("ldmxcsr %0" : : "m"(kMxcsr));
}

}  // namespace
