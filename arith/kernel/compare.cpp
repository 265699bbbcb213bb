/*
 * Orders two extended values without rounding: NaNs and unsupported encodings leave first as
 * unordered, then sign decides, then exponent and significand as a pair. The flags argument only
 * gains bits.
 */
#include "arith/kernel/kernel.h"

namespace quadratic::arith::kernel {

Ordering compare(Extended a, Extended b, std::uint16_t& flags) {
    const Kind ka = classify(a), kb = classify(b);
    // FCOM is the signalling compare: quiet NaNs are invalid too.
    if (ka == Kind::unsupported || kb == Kind::unsupported || is_nan(ka) || is_nan(kb)) {
        flags |= kInvalid;
        return Ordering::unordered;
    }
    if (ka == Kind::denormal || kb == Kind::denormal) flags |= kDenormal;
    if (ka == Kind::zero && kb == Kind::zero) return Ordering::equal;

    // Order by sign, then by magnitude; infinities sit above every finite value.
    const auto magnitude = [](Extended x, Kind k) {
        struct Magnitude {
            std::int32_t exp;
            std::uint64_t sig;
        };
        // Below every unpacked exponent: the smallest denormal, significand 1, unpacks to 1 - 63 =
        // -62.
        if (k == Kind::zero) return Magnitude{-1000, 0};
        if (k == Kind::infinity) return Magnitude{kExtendedExpMax, kIntegerBit};
        const Unpacked u = unpack(x);
        return Magnitude{u.exp, u.sig};
    };
    const bool a_negative = a.sign() && ka != Kind::zero;
    const bool b_negative = b.sign() && kb != Kind::zero;
    if (a_negative != b_negative) return a_negative ? Ordering::less : Ordering::greater;
    const auto ma = magnitude(a, ka), mb = magnitude(b, kb);
    if (ma.exp == mb.exp && ma.sig == mb.sig) return Ordering::equal;
    const bool a_larger = ma.exp > mb.exp || (ma.exp == mb.exp && ma.sig > mb.sig);
    // Between two negatives the larger magnitude is the lesser value: for -3 against -2 both
    // a_larger and a_negative are true, giving less.
    return a_larger != a_negative ? Ordering::greater : Ordering::less;
}

}  // namespace quadratic::arith::kernel
