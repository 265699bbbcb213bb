// The kinds of 80-bit encodings, as the operations tell them apart before they look at values.
#pragma once

#include <cstdint>

#include "arith/extended.h"

namespace quadratic::arith::kernel {

// The bit below the integer bit: set in a quiet NaN, clear in a signalling one.
inline constexpr std::uint64_t kQuietBit = kIntegerBit >> 1;

enum class Kind : std::uint8_t {
    zero,
    denormal,  // exponent field 0, nonzero significand; pseudo-denormals included
    normal,
    infinity,
    quiet_nan,
    signalling_nan,
    unsupported,  // unnormals, pseudo-NaNs, pseudo-infinities: rejected by the 387 and later
};

constexpr bool has_normal_encoding(Extended a) {
    return static_cast<std::uint16_t>(a.exp() - 1) < 0x7FFEu && (a.sig & kIntegerBit) != 0;
}

constexpr Kind classify(Extended a) {
    const std::uint16_t exp = a.exp();
    if (exp == 0) return a.sig == 0 ? Kind::zero : Kind::denormal;
    if ((a.sig & kIntegerBit) == 0) return Kind::unsupported;
    if (exp != kExtendedExpMax) return Kind::normal;
    if ((a.sig << 1) == 0) return Kind::infinity;
    return (a.sig & kQuietBit) != 0 ? Kind::quiet_nan : Kind::signalling_nan;
}

constexpr bool is_nan(Kind k) { return k == Kind::quiet_nan || k == Kind::signalling_nan; }

}  // namespace quadratic::arith::kernel
