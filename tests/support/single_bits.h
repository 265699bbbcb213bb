// Single-precision bit patterns widened to extended without change, in integer arithmetic.
#pragma once

#include <bit>
#include <cstdint>

#include "arith/extended.h"

namespace quadratic::testing {

// Builds the extended value from the bits alone, so no floating-point load can quiet a signalling
// NaN or raise a flag.
inline arith::Extended widen_single(std::uint32_t bits) {
    const bool sign = (bits >> 31) != 0;
    const std::uint32_t exp = (bits >> 23) & 0xFFu;
    const std::uint64_t fraction = bits & 0x7FFFFFu;
    if (exp == 0xFF) {
        // Infinity keeps a zero fraction; a NaN keeps its payload and its quiet bit.
        return arith::Extended::make(sign, arith::kExtendedExpMax,
                                     arith::kIntegerBit | (fraction << 40));
    }
    if (exp == 0) {
        if (fraction == 0) return arith::Extended::make(sign, 0, 0);
        // fraction * 2^-149, normalised
        const int shift = std::countl_zero(fraction);
        // For fraction 1 the shift is 63 and the exponent 16297 - 63 = 16234, which is 16383 -
        // 149.
        return arith::Extended::make(sign, static_cast<std::uint16_t>(16297 - shift),
                                     fraction << shift);
    }
    // 16256 is the difference of the biases, 16383 - 127, so 1.0 goes from exponent 127 to 16383.
    return arith::Extended::make(sign, static_cast<std::uint16_t>(exp + 16256),
                                 (arith::kIntegerBit | (fraction << 40)));
}

}  // namespace quadratic::testing
