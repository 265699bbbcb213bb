#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

// |a| + |b| with a.exp >= b.exp.
Extended add_magnitudes(bool sign, Unpacked a, Unpacked b, Rounding r, std::uint16_t& flags) {
    const std::uint32_t dist = static_cast<std::uint32_t>(a.exp - b.exp);
    const U128 b_aligned = shift_right_jam_extra(b.sig, 0, dist);
    std::uint64_t sig = a.sig + b_aligned.hi;
    std::uint64_t extra = b_aligned.lo;
    std::int32_t exp = a.exp;
    if (sig < a.sig) {
        // Carry out of bit 63: shift it back in.
        extra = (extra >> 1) | (sig << 63) | (extra & 1);
        sig = (sig >> 1) | kIntegerBit;
        ++exp;
    }
    return round_pack(sign, exp, sig, extra, r, flags);
}

// |a| - |b| with |a| > |b|, carrying a's sign.
Extended subtract_magnitudes(Unpacked a, Unpacked b, Rounding r, std::uint16_t& flags) {
    const std::uint32_t dist = static_cast<std::uint32_t>(a.exp - b.exp);
    const U128 b_aligned = shift_right_jam_extra(b.sig, 0, dist);
    const std::uint64_t extra = 0 - b_aligned.lo;
    std::uint64_t sig = a.sig - b_aligned.hi - (b_aligned.lo != 0 ? 1 : 0);
    // Cancellation leaves leading zeros; with dist >= 2 at most one, so the jammed bit stays
    // far below the rounding position.
    const int shift = sig == 0 ? 64 + std::countl_zero(extra) : std::countl_zero(sig);
    std::uint64_t extra_out = extra;
    if (shift >= 64) {
        sig = extra << (shift - 64);
        extra_out = 0;
    } else if (shift > 0) {
        sig = (sig << shift) | (extra >> (64 - shift));
        extra_out = extra << shift;
    }
    return round_pack(a.sign, a.exp - shift, sig, extra_out, r, flags);
}

bool larger_magnitude(Unpacked a, Unpacked b) {
    return a.exp > b.exp || (a.exp == b.exp && a.sig > b.sig);
}

// The sum of two finite nonzero values, unpacked with their signs.
Extended sum_of_finite(const Unpacked& ua, const Unpacked& ub, Rounding r, std::uint16_t& flags) {
    if (ua.sign == ub.sign) {
        return ua.exp >= ub.exp ? add_magnitudes(ua.sign, ua, ub, r, flags)
                                : add_magnitudes(ua.sign, ub, ua, r, flags);
    }
    if (ua.exp == ub.exp && ua.sig == ub.sig) return cancellation_zero(r);
    return larger_magnitude(ua, ub) ? subtract_magnitudes(ua, ub, r, flags)
                                    : subtract_magnitudes(ub, ua, r, flags);
}

// a + b with b's sign taken as b_sign: the special cases look at the operands as given.
Extended sum(Extended a, Extended b, bool b_sign, Rounding r, std::uint16_t& flags) {
    if (has_normal_encoding(a) && has_normal_encoding(b)) [[likely]] {
        return sum_of_finite(Unpacked{a.sign(), a.exp(), a.sig}, Unpacked{b_sign, b.exp(), b.sig},
                             r, flags);
    }

    const Kind ka = classify(a), kb = classify(b);
    Extended z;
    if (screen_operands(a, ka, b, kb, flags, z)) return z;
    if (ka == Kind::denormal || kb == Kind::denormal) flags |= kDenormal;

    if (ka == Kind::infinity || kb == Kind::infinity) {
        if (ka == Kind::infinity && kb == Kind::infinity && a.sign() != b_sign) {
            return invalid_operation(flags);
        }
        return ka == Kind::infinity ? a : infinity(b_sign);
    }
    if (ka == Kind::zero && kb == Kind::zero) {
        return a.sign() == b_sign ? a : cancellation_zero(r);
    }
    // x + 0 is x, rounded to the precision like any result.
    if (ka == Kind::zero || kb == Kind::zero) {
        Unpacked u = unpack(kb == Kind::zero ? a : b);
        if (kb != Kind::zero) u.sign = b_sign;
        return round_pack(u.sign, u.exp, u.sig, 0, r, flags);
    }

    Unpacked ub = unpack(b);
    ub.sign = b_sign;
    return sum_of_finite(unpack(a), ub, r, flags);
}

}  // namespace

Extended add(Extended a, Extended b, Rounding r, std::uint16_t& flags) {
    return sum(a, b, b.sign(), r, flags);
}

Extended subtract(Extended a, Extended b, Rounding r, std::uint16_t& flags) {
    return sum(a, b, !b.sign(), r, flags);
}

}  // namespace quadratic::arith::kernel
