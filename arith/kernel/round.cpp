#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

// The result of an overflow: infinity, or the largest finite value of the precision when the
// rounding mode points toward zero.
Extended overflow_result(bool sign, std::uint64_t kept_mask, Rounding r) {
    const std::uint16_t mode = r.mode();
    const bool to_infinity = mode == kRoundNearest || (mode == kRoundUp && !sign) ||
                             (mode == kRoundDown && sign);
    return to_infinity ? infinity(sign) : Extended::make(sign, kExtendedExpMax - 1, kept_mask);
}

}  // namespace

Extended round_pack(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sig_extra,
                    Rounding r, std::uint16_t& flags) {
    const int precision = r.precision();
    const std::uint16_t mode = r.mode();

    // At 64 bits the discarded bits are sig_extra; below, they sit at the bottom of sig and
    // sig_extra only adds stickiness.  `drop` is the part of sig that is discarded.
    std::uint64_t drop = 0;
    if (precision != 64) {
        drop = precision == 53 ? 0x7FFu : 0xFFFFFFFFFFu;
        sig |= sig_extra != 0 ? 1 : 0;
        sig_extra = 0;
    }
    const std::uint64_t kept_mask = ~drop;
    const std::uint64_t unit = drop + 1;

    const auto round_bits = [&] { return precision == 64 ? sig_extra : sig & drop; };
    const auto half = [&] { return precision == 64 ? kIntegerBit : unit >> 1; };
    const auto increment = [&] {
        return rounds_up(mode, sign, round_bits(), half(), (sig & unit) != 0);
    };

    if (exp >= 1 && exp < kExtendedExpMax) {
        const std::uint64_t bits = round_bits();
        if (bits == 0) return Extended::make(sign, static_cast<std::uint16_t>(exp), sig);
        flags |= kPrecision;
        if (increment()) {
            sig = (sig & kept_mask) + unit;
            if (sig == 0) {
                sig = kIntegerBit;
                ++exp;
            }
        } else {
            sig &= kept_mask;
        }
        if (exp < kExtendedExpMax) return Extended::make(sign, static_cast<std::uint16_t>(exp), sig);
    }

    if (exp >= kExtendedExpMax) {
        flags |= kOverflow | kPrecision;
        return overflow_result(sign, kept_mask, r);
    }

    // Tiny before rounding; it stays tiny unless rounding at the precision with an unbounded
    // exponent carries it up to the smallest normal value.
    const bool tiny = exp < 0 || (sig | drop) != ~0ull || !increment();
    const std::uint32_t dist = static_cast<std::uint32_t>(1 - exp);
    if (precision == 64) {
        const U128 shifted = shift_right_jam_extra(sig, sig_extra, dist);
        sig = shifted.hi;
        sig_extra = shifted.lo;
    } else {
        sig = shift_right_jam(sig, dist);
    }
    const bool inexact = round_bits() != 0;
    if (tiny && (inexact || r.underflow_trapped())) flags |= kUnderflow;
    if (inexact) {
        flags |= kPrecision;
        sig = increment() ? (sig & kept_mask) + unit : sig & kept_mask;
    }
    // A denormal rounded up to bit 63 becomes the smallest normal value.
    return Extended::make(sign, (sig & kIntegerBit) != 0 ? 1 : 0, sig);
}

}  // namespace quadratic::arith::kernel
