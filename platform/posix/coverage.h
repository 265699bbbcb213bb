// A coverage build writes its counters when the C run-time exits.  A process that ends by _exit or
// by a signal's default action writes them here first, so that runs of the program as a child of
// the tests are counted too.
#pragma once

namespace quadratic::platform::posix {

#ifdef QUADRATIC_COVERAGE
extern "C" void gcov_dump() asm("__gcov_dump");
inline void write_coverage() { gcov_dump(); }
#else
inline void write_coverage() {}
#endif

}  // namespace quadratic::platform::posix
