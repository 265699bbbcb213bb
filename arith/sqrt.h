// The library square root of a double, with its own domain check.
#pragma once

#include <cstdint>

#include "arith/extended.h"

namespace quadratic::arith {

// The result for a negative argument: a quiet double NaN with the sign bit clear (not the unit's
// default NaN, which is negative).
inline constexpr std::uint64_t kDomainErrorNaN = 0x7FF8002000000000u;

// The square root of a double (bits), at the unit's working precision.  A negative argument is
// reported as a domain error and gives kDomainErrorNaN; zeros and the tiniest subnormals come back
// unchanged.
Extended sqrt(std::uint64_t x);

}  // namespace quadratic::arith
