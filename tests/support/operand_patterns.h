// Seeded operands biased toward the places where arithmetic goes wrong, after TestFloat: a table
// of exponents (format boundaries, the rounding thresholds of each precision) crossed with
// significand patterns (runs of ones, single bits, half-way points), plus plain random bits.
#pragma once

#include <array>
#include <cstdint>

#include "arith/extended.h"
#include "tests/support/splitmix.h"
#include "arith/unit.h"

namespace quadratic::testing {

class OperandPatterns : public SplitMix64 {
public:
    explicit OperandPatterns(std::uint64_t seed) : SplitMix64(seed) {}

    // The twelve precision/rounding combinations, all exceptions masked.
    static std::uint16_t control_word(std::uint64_t i) {
        static constexpr std::array<std::uint16_t, 3> kPrecisions{
            arith::kPrecision24, arith::kPrecision53, arith::kPrecision64};
        static constexpr std::array<std::uint16_t, 4> kModes{
            arith::kRoundNearest, arith::kRoundDown, arith::kRoundUp, arith::kRoundTowardZero};
        return static_cast<std::uint16_t>(0x1000 | arith::kAllExceptions | kPrecisions[i % 3] |
                                          kModes[(i / 3) % 4]);
    }

    std::uint64_t significand() {
        const std::uint32_t k = below(64);
        const std::uint64_t r = next();
        switch (below(10)) {
            case 0: return r;
            case 1: return ~0ull << k;                              // ones from the top
            case 2: return arith::kIntegerBit | (1ull << k);        // one low bit
            case 3: return arith::kIntegerBit | ((1ull << k) - 1);  // ones from the bottom
            case 4: return arith::kIntegerBit | (r & next() & next());
            case 5: {
                // Exactly half way, or one off, at a precision's rounding position.
                static constexpr std::array<int, 3> kRoundBit{39, 10, 0};
                const int bit = kRoundBit[below(3)];
                const std::uint64_t kept = r & (~0ull << (bit + 1));
                const std::uint64_t half = (1ull << bit) + (below(3) - 1ull);
                return kept | half;
            }
            case 6: return arith::kIntegerBit;
            case 7: return ~0ull;
            default: return r | arith::kIntegerBit;
        }
    }

    std::uint16_t exponent() {
        static constexpr std::array<std::uint16_t, 22> kTable{
            0x0000, 0x0001, 0x0002, 0x0040, 0x003F, 0x3BCD, 0x3BCC, 0x3C00, 0x3C01, 0x3F6A, 0x3F81,
            0x3FFE, 0x3FFF, 0x4000, 0x4001, 0x407E, 0x407F, 0x43FE, 0x43FF, 0x7FFD, 0x7FFE, 0x7FFF};
        switch (below(4)) {
            case 0: return static_cast<std::uint16_t>(next() & 0x7FFF);
            case 1: return kTable[below(kTable.size())];
            default: {
                const int e = kTable[below(kTable.size())] + static_cast<int>(below(9)) - 4;
                return static_cast<std::uint16_t>(e & 0x7FFF);
            }
        }
    }

    arith::Extended extended() {
        if (below(16) == 0) return arith::Extended{static_cast<std::uint16_t>(next()), next()};
        std::uint64_t sig = significand();
        if (below(24) == 0) sig &= ~arith::kIntegerBit;
        return arith::Extended::make(below(2) == 1, exponent(), sig);
    }

    // A second operand whose exponent is tied to the first one's about half of the time: close
    // to it (cancellation, alignment) or so that a product or quotient lands near a boundary.
    arith::Extended partner(arith::Extended a) {
        arith::Extended b = extended();
        const int de = static_cast<int>(below(140)) - 70;
        int e = b.exp();
        switch (below(4)) {
            case 0: e = a.exp() + de; break;                                 // sums and differences
            case 1: e = 2 * arith::kExtendedBias - a.exp() + de / 8; break;  // products near 1
            case 2:
                e = (below(2) ? 0x7FFF + arith::kExtendedBias : arith::kExtendedBias) - a.exp() +
                    de / 4;
                break;  // product at overflow/underflow
            default: break;
        }
        if (e < 0 || e > 0x7FFF) e = b.exp();
        return arith::Extended{static_cast<std::uint16_t>((b.sign_exp & 0x8000) | e), b.sig};
    }

    std::uint32_t single_bits() {
        const std::uint64_t sig = significand();
        const std::uint32_t exps[] = {0, 1, 2, 0x7E, 0x7F, 0x80, 0xFE, 0xFF};
        const std::uint32_t e = below(2) ? exps[below(8)] : below(256);
        return (below(2) << 31) | (e << 23) | static_cast<std::uint32_t>((sig >> 40) & 0x7FFFFF);
    }

    std::uint64_t double_bits() {
        const std::uint64_t sig = significand();
        const std::uint64_t exps[] = {0, 1, 2, 0x3FE, 0x3FF, 0x400, 0x7FE, 0x7FF};
        const std::uint64_t e = below(2) ? exps[below(8)] : below(2048);
        return (static_cast<std::uint64_t>(below(2)) << 63) | (e << 52) |
               ((sig >> 11) & ((1ull << 52) - 1));
    }

    std::int32_t int32() {
        const std::uint32_t pick[] = {0u, 1u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
        if (below(4) == 0) return static_cast<std::int32_t>(pick[below(5)]);
        const std::uint32_t magnitude = static_cast<std::uint32_t>(next()) >> below(32);
        return static_cast<std::int32_t>(below(2) ? 0u - magnitude : magnitude);
    }
};

}  // namespace quadratic::testing
