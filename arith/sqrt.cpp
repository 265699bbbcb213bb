#include "arith/sqrt.h"

#include "arith/math_error.h"
#include "arith/unit.h"

namespace quadratic::arith {

namespace {

// The domain-error result: a quiet NaN with the sign bit clear.
constexpr std::uint64_t kDomainNaN = 0x7FF8002000000000u;

}  // namespace

Extended sqrt(std::uint64_t x) {
    Unit& unit = fpu();
    // The 15 bits below the sign in the top 16 bits: the zeros of either sign and the tiniest
    // subnormals come back as they are.
    if (((x >> 48) & 0x7FFFu) == 0) return unit.load_double(x);
    if ((x >> 63) != 0) {
        return unit.load_double(matherr_report(kMathDomain, "sqrt", &x, nullptr, kDomainNaN));
    }
    return unit.square_root(unit.load_double(x));
}

}  // namespace quadratic::arith
