/*
 * Multiplies two extended values: normal operands go straight to the significand product, while
 * others first pass NaN screening and the infinity and zero cases, so that only finite nonzero
 * values are unpacked and multiplied.
 */
#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

Extended multiply_finite(Unpacked a, Unpacked b, Rounding r, std::uint16_t& flags) {
    const bool sign = a.sign != b.sign;
    const U128 product = multiply_64x64(a.sig, b.sig);
    // Both factors lie in [2^63, 2^64), so the product has its top bit at 127 or 126.
    std::int32_t exp = a.exp + b.exp - kExtendedBias + 1;
    std::uint64_t sig = product.hi, extra = product.lo;
    // round_pack needs bit 63 set, and one shift is enough: 1.0 * 1.0 gives sig 2^62 and exp
    // 16384, which become 2^63 and 16383.
    if ((sig & kIntegerBit) == 0) {
        sig = (sig << 1) | (extra >> 63);
        extra <<= 1;
        --exp;
    }
    return round_pack(sign, exp, sig, extra, r, flags);
}

}  // namespace

Extended multiply(Extended a, Extended b, Rounding r, std::uint16_t& flags) {
    if (has_normal_encoding(a) && has_normal_encoding(b)) [[likely]] {
        return multiply_finite(Unpacked{a.sign(), a.exp(), a.sig},
                               Unpacked{b.sign(), b.exp(), b.sig}, r, flags);
    }
    const Kind ka = classify(a), kb = classify(b);
    Extended z;
    if (screen_operands(a, ka, b, kb, flags, z)) return z;
    // Comes after the screening, so a denormal beside a NaN raises no denormal exception; beside
    // an infinity it does.
    if (ka == Kind::denormal || kb == Kind::denormal) flags |= kDenormal;

    const bool sign = a.sign() != b.sign();
    if (ka == Kind::infinity || kb == Kind::infinity) {
        if (ka == Kind::zero || kb == Kind::zero) {
            return invalid_operation(flags);
        }
        return infinity(sign);
    }
    if (ka == Kind::zero || kb == Kind::zero) return zero(sign);
    return multiply_finite(unpack(a), unpack(b), r, flags);
}

}  // namespace quadratic::arith::kernel
