// The operation kernels behind Unit: pure functions of their operands and the control word that
// return the result and add the exceptions they raise to `flags`.  Unit alone turns those into
// sticky flags and pending faults.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "arith/control.h"
#include "arith/extended.h"
#include "arith/kernel/kind.h"
#include "arith/kernel/nan_choices.h"

namespace quadratic::arith::kernel {

// What the control word asks of a rounded result.
struct Rounding {
    std::uint16_t control;

    // Precision control 01 is reserved; the unit rounds it as 64 bits (checked on hardware).
    constexpr int precision() const {
        const int pc = control & kPrecisionControlMask;
        return pc == kPrecision24 ? 24 : pc == kPrecision53 ? 53 : 64;
    }
    constexpr std::uint16_t mode() const {
        return static_cast<std::uint16_t>(control & kRoundingControlMask);
    }
    // An unmasked underflow is signalled for every tiny result, a masked one only when inexact.
    constexpr bool underflow_trapped() const { return (control & kUnderflow) == 0; }
};

// A finite nonzero value as sig * 2^(exp - kExtendedBias - 63) with bit 63 of sig set; exp may
// drop below 1 for denormal operands.  A pseudo-denormal has the exponent of the smallest normal.
struct Unpacked {
    bool sign;
    std::int32_t exp;
    std::uint64_t sig;
};

constexpr Unpacked unpack(Extended a) {
    if (a.exp() != 0) return Unpacked{a.sign(), a.exp(), a.sig};
    const int shift = std::countl_zero(a.sig);
    return Unpacked{a.sign(), 1 - shift, a.sig << shift};
}

constexpr Extended infinity(bool sign) {
    return Extended::make(sign, kExtendedExpMax, kIntegerBit);
}
constexpr Extended zero(bool sign) { return Extended::make(sign, 0, 0); }

// The zero that an exact cancellation gives: negative only when rounding down.
constexpr Extended cancellation_zero(Rounding r) { return zero(r.mode() == kRoundDown); }

// An invalid operation: it raises invalid and gives the default NaN.
constexpr Extended invalid_operation(std::uint16_t& flags) {
    flags |= kInvalid;
    return kDefaultNaN;
}

// A significand rounded into a format's range: the biased exponent (0 for a denormal or zero) and
// the significand, integer bit at bit 63 and nothing left in the dropped bits.
struct Rounded {
    std::int32_t exp;
    std::uint64_t sig;
};

// The rounding of every result, in registers and in stores: rounds sign * sig:sig_extra *
// 2^(exp - bias - 63) (bit 63 of sig set; sig_extra holds the bits below, with every nonzero bit
// further down jammed into it) so that the bits of `drop` are cleared, by the control word's
// rounding mode, into the biased exponents 1..exp_max-1 and the denormals.  An overflow gives
// infinity (exp_max, integer bit alone) or the largest finite value.  Raises overflow, underflow
// (tininess after rounding) and precision.
Rounded round_significand(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sig_extra,
                          std::uint64_t drop, std::int32_t exp_max, Rounding r,
                          std::uint16_t& flags);

// round_significand to the precision control's width in the extended exponent range, packed.
Extended round_pack(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sig_extra,
                    Rounding r, std::uint16_t& flags);

// True when rounding by `mode` moves a value of sign `sign` away from zero, given its bits below
// the last kept one: `half` stands for one half of that last place.
constexpr bool rounds_up(std::uint16_t mode, bool sign, std::uint64_t round_bits,
                         std::uint64_t half, bool last_kept_odd) {
    switch (mode) {
        case kRoundNearest: return round_bits > half || (round_bits == half && last_kept_odd);
        case kRoundDown: return sign && round_bits != 0;
        case kRoundUp: return !sign && round_bits != 0;
        default: return false;
    }
}

// The NaN choices (quieten, screen_operands, screen_operand, ...) are in nan_choices.h.

Extended add(Extended a, Extended b, Rounding r, std::uint16_t& flags);
Extended subtract(Extended a, Extended b, Rounding r, std::uint16_t& flags);
Extended multiply(Extended a, Extended b, Rounding r, std::uint16_t& flags);
Extended divide(Extended a, Extended b, Rounding r, std::uint16_t& flags);
Extended square_root(Extended a, Rounding r, std::uint16_t& flags);
Ordering compare(Extended a, Extended b, std::uint16_t& flags);

Extended from_single(std::uint32_t bits, std::uint16_t& flags);
Extended from_double(std::uint64_t bits, std::uint16_t& flags);
Extended from_int(std::int32_t value);
std::uint32_t to_single(Extended a, Rounding r, std::uint16_t& flags);
std::uint64_t to_double(Extended a, Rounding r, std::uint16_t& flags);

// The number reader's step (times_ten.cpp): V * 10 + digit for each of `count` digits, each given
// by its low four bits, product and sum each rounded to nearest at 64 bits; raises inexact alone.
// Only for V positive, normal and at least 2^64, and for at most times_ten_plus_room(V) digits, so
// that no step can overflow; the room is 0 for every other V.
std::size_t times_ten_plus_room(Extended v);
Extended times_ten_plus(Extended v, const std::uint8_t* digits, std::size_t count,
                        std::uint16_t& flags);

}  // namespace quadratic::arith::kernel
