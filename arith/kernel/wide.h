// 64-bit pieces of 128-bit arithmetic.  The one place that may use the compiler's 128-bit type;
// every caller gets the same bits from the portable path on hosts without it (i686).
#pragma once

#include <bit>
#include <cstdint>

namespace quadratic::arith {

struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

constexpr U128 multiply_64x64_portable(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const std::uint64_t ll = a_lo * b_lo;
    const std::uint64_t lh = a_lo * b_hi;
    const std::uint64_t hl = a_hi * b_lo;
    const std::uint64_t hh = a_hi * b_hi;
    // The middle column holds at most three 32-bit carries' worth, so it cannot overflow.
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return U128{hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}

inline U128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    const Wide p = static_cast<Wide>(a) * b;
    return U128{static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    return multiply_64x64_portable(a, b);
#endif
}

struct QuotientRemainder {
    std::uint64_t quotient;
    std::uint64_t remainder;
};

// (hi:lo) / d for a normalised divisor (bit 63 set) and hi < d, so that the quotient fits in 64
// bits: two 64/32-digit steps of long division, each estimate corrected at most twice.
constexpr QuotientRemainder divide_128by64_portable(std::uint64_t hi, std::uint64_t lo,
                                                    std::uint64_t d) {
    constexpr std::uint64_t kBase = 1ull << 32;
    const std::uint64_t d_hi = d >> 32, d_lo = d & 0xFFFFFFFFu;
    const std::uint64_t lo_hi = lo >> 32, lo_lo = lo & 0xFFFFFFFFu;

    std::uint64_t q1 = hi / d_hi;
    std::uint64_t rhat = hi - q1 * d_hi;
    while (q1 >= kBase || q1 * d_lo > ((rhat << 32) | lo_hi)) {
        --q1;
        rhat += d_hi;
        if (rhat >= kBase) break;
    }
    const std::uint64_t mid = ((hi << 32) | lo_hi) - q1 * d;

    std::uint64_t q0 = mid / d_hi;
    rhat = mid - q0 * d_hi;
    while (q0 >= kBase || q0 * d_lo > ((rhat << 32) | lo_lo)) {
        --q0;
        rhat += d_hi;
        if (rhat >= kBase) break;
    }
    return QuotientRemainder{(q1 << 32) | q0, ((mid << 32) | lo_lo) - q0 * d};
}

// The same with the compiler's 128-bit type where it has one: one machine division on x86-64.
inline QuotientRemainder divide_128by64(std::uint64_t hi, std::uint64_t lo, std::uint64_t d) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    const std::uint64_t q = static_cast<std::uint64_t>(((static_cast<Wide>(hi) << 64) | lo) / d);
    return QuotientRemainder{q, lo - q * d};
#else
    return divide_128by64_portable(hi, lo, d);
#endif
}

// Shifts sig right by dist, folding every bit shifted out into the lowest bit ("jamming").
constexpr std::uint64_t shift_right_jam(std::uint64_t sig, std::uint32_t dist) {
    if (dist == 0) return sig;
    if (dist >= 64) return sig != 0 ? 1 : 0;
    return (sig >> dist) | ((sig << (64 - dist)) != 0 ? 1 : 0);
}

// Shifts sig:extra right by dist; bits shifted out of extra are jammed into its lowest bit.
constexpr U128 shift_right_jam_extra(std::uint64_t sig, std::uint64_t extra, std::uint32_t dist) {
    if (dist == 0) return U128{sig, extra};
    if (dist < 64) {
        return U128{sig >> dist, (sig << (64 - dist)) | (extra != 0 ? 1 : 0)};
    }
    const std::uint64_t lost = extra | (dist == 64 ? 0 : dist < 128 ? sig << (128 - dist) : sig);
    const std::uint64_t kept = dist == 64 ? sig : (dist < 128 ? sig >> (dist - 64) : 0);
    return U128{0, kept | (lost != 0 ? 1 : 0)};
}

}  // namespace quadratic::arith
