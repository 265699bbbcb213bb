// Included by every test that takes the host's own floating point as its reference (the x87 unit,
// long double arithmetic, the C library's printing of doubles).  Under -ffast-math the host no
// longer computes by IEEE rules: subnormals flush to zero, the sign of a zero may be lost, and
// expressions are rearranged, so the reference, not the program, would be wrong.  Those tests are
// built with -fno-fast-math (HOST_REFERENCE in tests/CMakeLists.txt); this stops a build that lost
// it.
#pragma once

#if defined(__FAST_MATH__)
#error "a host-reference test built with -ffast-math: its reference would not follow IEEE rules"
#endif
