#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

// An overflow gives infinity unless the rounding mode points toward zero; then it gives the
// largest finite value.
constexpr bool overflows_to_infinity(std::uint16_t mode, bool sign) {
    return mode == kRoundNearest || (mode == kRoundUp && !sign) || (mode == kRoundDown && sign);
}

// round_significand, written once for the register results and the stores.
inline Rounded round_to(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sig_extra,
                        std::uint64_t drop, std::int32_t exp_max, Rounding r,
                        std::uint16_t& flags) {
    const std::uint16_t mode = r.mode();

    // With nothing dropped from sig the discarded bits are sig_extra; otherwise they sit at the
    // bottom of sig and sig_extra only adds stickiness.
    if (drop != 0) {
        sig |= sig_extra != 0 ? 1 : 0;
        sig_extra = 0;
    }
    const std::uint64_t kept_mask = ~drop;
    const std::uint64_t unit = drop + 1;
    const auto round_bits = [&] { return drop == 0 ? sig_extra : sig & drop; };
    const auto half = [&] { return drop == 0 ? kIntegerBit : unit >> 1; };
    const auto increment = [&] {
        return rounds_up(mode, sign, round_bits(), half(), (sig & unit) != 0);
    };

    if (exp >= 1 && exp < exp_max) {
        if (round_bits() == 0) return {exp, sig};
        flags |= kInexact;
        if (increment()) {
            sig = (sig & kept_mask) + unit;
            if (sig == 0) {
                sig = kIntegerBit;
                ++exp;
            }
        } else {
            sig &= kept_mask;
        }
        if (exp < exp_max) return {exp, sig};
    }

    if (exp >= exp_max) {
        flags |= kOverflow | kInexact;
        if (overflows_to_infinity(mode, sign)) return {exp_max, kIntegerBit};
        return {exp_max - 1, kept_mask};
    }

    // Tiny before rounding; it stays tiny unless rounding at the precision with an unbounded
    // exponent carries it up to the smallest normal value.
    const bool tiny = exp < 0 || (sig | drop) != ~0ull || !increment();
    const auto dist = static_cast<std::uint32_t>(1 - exp);
    if (drop == 0) {
        const U128 shifted = shift_right_jam_extra(sig, sig_extra, dist);
        sig = shifted.hi;
        sig_extra = shifted.lo;
    } else {
        sig = shift_right_jam(sig, dist);
    }
    const bool inexact = round_bits() != 0;
    if (tiny && (inexact || r.underflow_trapped())) flags |= kUnderflow;
    if (inexact) {
        flags |= kInexact;
        sig = increment() ? (sig & kept_mask) + unit : sig & kept_mask;
    }
    // A denormal rounded up to bit 63 becomes the smallest normal value.
    return {(sig & kIntegerBit) != 0 ? 1 : 0, sig};
}

}  // namespace

Rounded round_significand(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sig_extra,
                          std::uint64_t drop, std::int32_t exp_max, Rounding r,
                          std::uint16_t& flags) {
    return round_to(sign, exp, sig, sig_extra, drop, exp_max, r, flags);
}

Extended round_pack(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sig_extra,
                    Rounding r, std::uint16_t& flags) {
    const int precision = r.precision();
    const std::uint64_t drop = precision == 64 ? 0 : precision == 53 ? 0x7FFu : 0xFFFFFFFFFFu;
    const Rounded z = round_to(sign, exp, sig, sig_extra, drop, kExtendedExpMax, r, flags);
    return Extended::make(sign, static_cast<std::uint16_t>(z.exp), z.sig);
}

}  // namespace quadratic::arith::kernel
