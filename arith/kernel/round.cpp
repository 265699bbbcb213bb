#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

// The last kept place of a rounding: the bits of `drop` are dropped from sig, or with drop 0 the
// bits below sig, which sig_extra holds.
struct Place {
    std::uint64_t drop;
    std::uint16_t mode;
    bool sign;

    constexpr std::uint64_t kept_mask() const { return ~drop; }
    constexpr std::uint64_t unit() const { return drop + 1; }
    // The bits that the rounding discards, and one half of the last kept place at their scale.
    constexpr std::uint64_t round_bits(std::uint64_t sig, std::uint64_t sig_extra) const {
        return drop == 0 ? sig_extra : sig & drop;
    }
    constexpr std::uint64_t half() const { return drop == 0 ? kIntegerBit : unit() >> 1; }
    constexpr bool increments(std::uint64_t sig, std::uint64_t sig_extra) const {
        return rounds_up(mode, sign, round_bits(sig, sig_extra), half(), (sig & unit()) != 0);
    }
    // sig with the dropped bits cleared, one unit of the last place added when `up` (a carry out of
    // bit 63 gives 0).
    constexpr std::uint64_t kept(std::uint64_t sig, bool up) const {
        return up ? (sig & kept_mask()) + unit() : sig & kept_mask();
    }
};

// A value in the normal range, rounded; a carry out of the significand raises the exponent, which
// may then reach exp_max.
inline Rounded round_normal(const Place& place, std::int32_t exp, std::uint64_t sig,
                            std::uint64_t sig_extra, std::uint16_t& flags) {
    if (place.round_bits(sig, sig_extra) == 0) return {exp, sig};
    flags |= kInexact;
    sig = place.kept(sig, place.increments(sig, sig_extra));
    if (sig == 0) return {exp + 1, kIntegerBit};
    return {exp, sig};
}

// An overflow gives infinity unless the rounding mode points toward zero; then it gives the
// largest finite value.
inline Rounded overflow(const Place& place, std::int32_t exp_max, std::uint16_t& flags) {
    flags |= kOverflow | kInexact;
    const bool to_infinity = place.mode == kRoundNearest ||
                             (place.mode == kRoundUp && !place.sign) ||
                             (place.mode == kRoundDown && place.sign);
    if (to_infinity) return {exp_max, kIntegerBit};
    return {exp_max - 1, place.kept_mask()};
}

// A value below the normal range (exp < 1), denormalised and rounded.  It is tiny before rounding;
// it stays tiny unless rounding at the precision with an unbounded exponent carries it up to the
// smallest normal value.
inline Rounded round_tiny(const Place& place, std::int32_t exp, std::uint64_t sig,
                          std::uint64_t sig_extra, bool underflow_trapped, std::uint16_t& flags) {
    const bool tiny = exp < 0 || (sig | place.drop) != ~0ull || !place.increments(sig, sig_extra);
    const auto dist = static_cast<std::uint32_t>(1 - exp);
    if (place.drop == 0) {
        const U128 shifted = shift_right_jam_extra(sig, sig_extra, dist);
        sig = shifted.hi;
        sig_extra = shifted.lo;
    } else {
        sig = shift_right_jam(sig, dist);
    }
    const bool inexact = place.round_bits(sig, sig_extra) != 0;
    if (tiny && (inexact || underflow_trapped)) flags |= kUnderflow;
    if (inexact) {
        flags |= kInexact;
        sig = place.kept(sig, place.increments(sig, sig_extra));
    }
    // A denormal rounded up to bit 63 becomes the smallest normal value.
    return {(sig & kIntegerBit) != 0 ? 1 : 0, sig};
}

// round_significand, written once for the register results and the stores.
inline Rounded round_to(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t sig_extra,
                        std::uint64_t drop, std::int32_t exp_max, Rounding r,
                        std::uint16_t& flags) {
    const Place place{drop, r.mode(), sign};
    // With nothing dropped from sig the discarded bits are sig_extra; otherwise they sit at the
    // bottom of sig and sig_extra only adds stickiness.
    if (drop != 0) {
        sig |= sig_extra != 0 ? 1 : 0;
        sig_extra = 0;
    }
    if (exp >= 1 && exp < exp_max) {
        const Rounded z = round_normal(place, exp, sig, sig_extra, flags);
        if (z.exp < exp_max) return z;
        exp = z.exp;
    }
    if (exp >= exp_max) return overflow(place, exp_max, flags);
    return round_tiny(place, exp, sig, sig_extra, r.underflow_trapped(), flags);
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
