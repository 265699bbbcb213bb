#include "arith/sqrt.h"

#include "arith/math_error.h"
#include "arith/unit.h"

namespace quadratic::arith {

Extended sqrt(std::uint64_t x) {
    Unit& unit = fpu();
    // The 15 bits below the sign in the top 16 bits: the zeros of either sign and the tiniest
    // subnormals come back as they are.
    if (((x >> 48) & 0x7FFFu) == 0) return unit.load_double(x);
    if ((x >> 63) != 0) {
        return unit.load_double(matherr_report(kMathDomain, "sqrt", &x, nullptr, kDomainErrorNaN));
    }
    return unit.square_root(unit.load_double(x));
}

}  // namespace quadratic::arith
