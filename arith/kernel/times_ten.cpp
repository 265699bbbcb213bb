// The number reader's step V * 10 + digit, digit after digit, at 64 bits and to nearest: the
// product and the sum each rounded as the multiply and the add that the step stands for round
// them, worked in integers with no branch on the digits (the digits of a long number make every
// such branch unpredictable).
#include <bit>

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

// From 2^60 to 2^64, where a V that the reader hands over is a whole number, the step is worked
// on whole numbers: V * 10 and the sum below 2^69, each rounded to 64 bits.
constexpr std::uint32_t kFirstWholeExponent = kExtendedBias + 60;
constexpr std::uint32_t kUnitExponent = kExtendedBias + 63;  // the last place of sig is 1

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

// V * 10 rounded to 64 bits, to nearest, ties to even; the dropped bits are or-ed into `lost`
// when Track says so.  V * 10 is V * 1.25 * 2^3: sig + sig / 4 is the product three places down,
// the two bits that sig / 4 drops are its first dropped bits, and a carry out of the top moves
// the last place one further up.
template <bool Track>
inline void times_ten(Value& v) {
    const std::uint64_t quarter = v.sig >> 2;
    const std::uint64_t quarters = v.sig & 3;  // the dropped bits, in quarters of 2^3
    const std::uint64_t t = v.sig + quarter;
    std::uint64_t kept = 0;
    std::uint64_t up = 0;
    if (t >= quarter) {
        // Below 2^67: the last place is 2^3, one half of it two quarters.
        kept = t;
        up = (quarters + (kept & 1) + 1) >> 2;
        if constexpr (Track) v.lost |= quarters;
        v.exp += 3;
    } else {
        // 2^67 + t * 2^3: the last place is 2^4, one half of it four eighths.
        const std::uint64_t eighths = ((t & 1) << 2) | quarters;
        kept = kIntegerBit | (t >> 1);
        up = (eighths + (kept & 1) + 3) >> 3;
        if constexpr (Track) v.lost |= eighths;
        v.exp += 4;
    }
    // Adding one half less one, and the last kept bit, carried into the kept bits exactly when
    // the dropped bits pass one half or are one half beside an odd last bit.  A carry through all
    // 64 kept bits leaves them 0: the product rounded up to 2^64 of its place.
    v.sig = kept + up;
    if (v.sig == 0) [[unlikely]] {
        v.sig = kIntegerBit;
        ++v.exp;
    }
}

// A whole number from 2^60 to below 2^72 rounded to 64 bits, to nearest, ties to even.
inline Value round_whole(U128 n, std::uint64_t lost) {
    if (n.hi == 0) {
        const int zeros = std::countl_zero(n.lo);
        return Value{n.lo << zeros, kUnitExponent - static_cast<std::uint32_t>(zeros), lost};
    }
    const unsigned beyond = 64u - static_cast<unsigned>(std::countl_zero(n.hi));  // 1 to 8
    const std::uint64_t dropped = n.lo & ((std::uint64_t{1} << beyond) - 1);
    const std::uint64_t half = std::uint64_t{1} << (beyond - 1);
    Value v{(n.hi << (64 - beyond)) | (n.lo >> beyond), kUnitExponent + beyond, lost | dropped};
    increment(v, dropped > half || (dropped == half && (v.sig & 1) != 0) ? 1 : 0);
    return v;
}

// The whole number V, for a whole V below 2^72.
inline U128 whole(const Value& v) {
    if (v.exp <= kUnitExponent) return U128{0, v.sig >> (kUnitExponent - v.exp)};
    const unsigned up = v.exp - kUnitExponent;  // 1 to 8
    return U128{v.sig >> (64 - up), v.sig << up};
}

}  // namespace

std::size_t times_ten_plus_room(Extended v) {
    if (v.sign_exp < kFirstWholeExponent || v.sign_exp >= kExtendedExpMax ||
        (v.sig & kIntegerBit) == 0)
        return 0;
    // Below 2^63 only a whole V: its bits below the unit are 0.
    if (v.sign_exp < kUnitExponent &&
        (v.sig & ((std::uint64_t{1} << (kUnitExponent - v.sign_exp)) - 1)) != 0)
        return 0;
    // A step multiplies by less than 16 (10 * V + 9 < 11 * V): the exponent grows by 4 at most.
    return (kExtendedExpMax - 1u - v.sign_exp) / 4u;
}

Extended times_ten_plus(Extended v, const std::uint8_t* digits, std::size_t count,
                        std::uint16_t& flags) {
    Value x{v.sig, v.sign_exp, 0};
    std::size_t i = 0;
    for (; i < count && x.exp < kFirstExponent; ++i) {
        const std::uint64_t digit = digits[i] & 0x0Fu;
        x = round_whole(multiply_64x64(whole(x).lo, 10), x.lost);
        U128 sum = whole(x);
        sum.lo += digit;
        sum.hi += sum.lo < digit ? 1 : 0;
        x = round_whole(sum, x.lost);
    }
    for (; i < count && x.exp < kDigitRoundsBelow; ++i) {
        const std::uint64_t digit = digits[i] & 0x0Fu;
        times_ten<true>(x);
        x.lost |= digit;
        // With the last place at 2^4 the digit rounds as dropped bits do, against a half of 8.
        const std::uint64_t odd = x.sig & 1;
        const std::uint64_t up = (8 - (digit + odd)) >> 63;
        increment(x, x.exp == kLastPlaceSixteen ? up : 0);
    }
    // From here on a digit lies below one half of the last place of V * 10: V * 10 + digit
    // rounds back to V * 10, and the digit only makes the step inexact when it is not 0.  The
    // value no longer depends on the digits, and once something was lost, nothing more is to be
    // told: the steps that remain are the rounded products alone.
    for (; i < count && x.lost == 0; ++i) {
        times_ten<true>(x);
        x.lost |= digits[i] & 0x0Fu;
    }
    for (std::size_t left = count - i; left >= 2; left -= 2) {
        times_ten<false>(x);
        times_ten<false>(x);
    }
    if (((count - i) & 1) != 0) times_ten<false>(x);
    if (x.lost != 0) flags |= kInexact;
    return Extended{static_cast<std::uint16_t>(x.exp), x.sig};
}

}  // namespace quadratic::arith::kernel
