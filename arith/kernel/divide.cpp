#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

Extended divide_finite(Unpacked a, Unpacked b, Rounding r, std::uint16_t& flags) {
    const bool sign = a.sign != b.sign;
    // Scale the dividend so that the quotient lies in [2^63, 2^64).
    std::int32_t exp = a.exp - b.exp + kExtendedBias;
    std::uint64_t hi = a.sig, lo = 0;
    if (a.sig >= b.sig) {
        lo = hi << 63;
        hi >>= 1;
    } else {
        --exp;
    }
    const QuotientRemainder q = divide_128by64(hi, lo, b.sig);
    // Rounding looks at the bits below the quotient only as zero, below one half, one half or
    // above it (a tiny result shifts them in only as a sticky bit), and the remainder tells which.
    std::uint64_t extra = 0;
    if (q.remainder != 0) {
        const std::uint64_t rest = b.sig - q.remainder;  // remainder vs one half: 2r vs b
        extra = q.remainder < rest ? 1 : q.remainder == rest ? kIntegerBit : kIntegerBit | 1;
    }
    return round_pack(sign, exp, q.quotient, extra, r, flags);
}

}  // namespace

Extended divide(Extended a, Extended b, Rounding r, std::uint16_t& flags) {
    if (has_normal_encoding(a) && has_normal_encoding(b)) [[likely]] {
        return divide_finite(Unpacked{a.sign(), a.exp(), a.sig}, Unpacked{b.sign(), b.exp(), b.sig},
                             r, flags);
    }
    const Kind ka = classify(a), kb = classify(b);
    Extended z;
    if (screen_operands(a, ka, b, kb, flags, z)) return z;
    const bool sign = a.sign() != b.sign();
    if (kb == Kind::zero && (ka == Kind::normal || ka == Kind::denormal)) {
        // Checked before the operands' denormal test: a denormal dividend raises zero divide alone.
        flags |= kZeroDivide;
        return infinity(sign);
    }
    if (ka == Kind::denormal || kb == Kind::denormal) flags |= kDenormal;

    if (ka == Kind::infinity) {
        if (kb == Kind::infinity) {
            return invalid_operation(flags);
        }
        return infinity(sign);
    }
    if (kb == Kind::infinity) return zero(sign);
    if (kb == Kind::zero) {
        return invalid_operation(flags);
    }
    if (ka == Kind::zero) return zero(sign);
    return divide_finite(unpack(a), unpack(b), r, flags);
}

}  // namespace quadratic::arith::kernel
