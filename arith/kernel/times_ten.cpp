// The number reader's step V * 10 + digit, digit after digit, at 64 bits and to nearest: the
// product and the sum each rounded as the multiply and the add that the step stands for round
// them, worked in integers with no branch on the digits (the digits of a long number make every
// such branch unpredictable).
#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

// From V = sig * 2^(exp - bias - 63) with V >= 2^64 on, the product V * 10 has 67 or 68 bits and
// the unit of its last place is at least 2^4, so a digit lies below it.
constexpr std::uint32_t kFirstExponent = kExtendedBias + 64;
// The product of V below 2^65 can have its last place at 2^4 exactly, where a digit from 8 up
// rounds; from 2^65 on that place is at least 2^5 and a digit is only inexact.
constexpr std::uint32_t kDigitRoundsBelow = kExtendedBias + 65;
constexpr std::uint32_t kLastPlaceSixteen = kExtendedBias + 63 + 4;

struct Value {
    std::uint64_t sig;
    std::uint32_t exp;
    std::uint64_t lost;  // nonzero once a rounding dropped something
};

// sig + 1 when `up`, with a carry out of the top making it 2^63 at the next exponent.  The carry
// is rare and does not hang on the digits: a branch the predictor gets right.
inline void increment(Value& v, std::uint64_t up) {
    v.sig += up;
    if (v.sig == 0) [[unlikely]] {
        v.sig = kIntegerBit;
        ++v.exp;
    }
}

// V * 10 rounded to 64 bits, to nearest, ties to even.
inline void times_ten(Value& v) {
    const U128 p = multiply_64x64(v.sig, 10);  // p.hi is 5 to 9
    const unsigned shift = 3 + static_cast<unsigned>(p.hi >> 3);  // 4 for a 68-bit product
    // Adding one half less one, and the last kept bit, carries into the kept bits exactly when
    // the dropped bits pass one half or are one half beside an odd last bit.
    const std::uint64_t odd = (p.lo >> shift) & 1;
    const std::uint64_t lo = p.lo + ((std::uint64_t{1} << (shift - 1)) - 1 + odd);
    const std::uint64_t hi = p.hi + (lo < p.lo ? 1 : 0);
    v.lost |= p.lo << (64 - shift);
    v.sig = (hi << (64 - shift)) | (lo >> shift);
    v.exp += shift;
    // A carry through all 64 kept bits leaves them 0: the product rounded up to 2^64.
    if (v.sig == 0) [[unlikely]] {
        v.sig = kIntegerBit;
        ++v.exp;
    }
}

}  // namespace

std::size_t times_ten_plus_room(Extended v) {
    if (v.sign_exp < kFirstExponent || v.sign_exp >= kExtendedExpMax || (v.sig & kIntegerBit) == 0) return 0;
    // A step multiplies by less than 16 (10 * V + 9 < 11 * V): the exponent grows by 4 at most.
    return (kExtendedExpMax - 1u - v.sign_exp) / 4u;
}

Extended times_ten_plus(Extended v, const std::uint8_t* digits, std::size_t count, std::uint16_t& flags) {
    Value x{v.sig, v.sign_exp, 0};
    std::size_t i = 0;
    for (; i < count && x.exp < kDigitRoundsBelow; ++i) {
        const std::uint64_t digit = digits[i] & 0x0Fu;
        times_ten(x);
        x.lost |= digit;
        // With the last place at 2^4 the digit rounds as dropped bits do, against a half of 8.
        const std::uint64_t odd = x.sig & 1;
        const std::uint64_t up = (8 - (digit + odd)) >> 63;
        increment(x, x.exp == kLastPlaceSixteen ? up : 0);
    }
    for (; i < count; ++i) {
        times_ten(x);
        x.lost |= digits[i] & 0x0Fu;
    }
    if (x.lost != 0) flags |= kInexact;
    return Extended{static_cast<std::uint16_t>(x.exp), x.sig};
}

}  // namespace quadratic::arith::kernel
