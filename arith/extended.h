// The x87 80-bit extended format as a plain value: the bits are the value.
#pragma once

#include <cstdint>

namespace quadratic::arith {

struct Extended {
    std::uint16_t sign_exp = 0;  // sign in bit 15, biased exponent in bits 0-14
    std::uint64_t sig = 0;       // significand; bit 63 is the explicit integer bit

    static constexpr Extended make(bool sign, std::uint16_t exp, std::uint64_t sig) {
        return Extended{static_cast<std::uint16_t>((sign ? 0x8000u : 0u) | (exp & 0x7FFFu)), sig};
    }
    constexpr bool sign() const { return (sign_exp & 0x8000u) != 0; }
    constexpr std::uint16_t exp() const { return static_cast<std::uint16_t>(sign_exp & 0x7FFFu); }

    friend constexpr bool operator==(const Extended&, const Extended&) = default;
};

// Single- and double-precision values in memory, as their bits.
struct Float {
    std::uint32_t bits = 0;
    friend constexpr bool operator==(const Float&, const Float&) = default;
};
struct Double {
    std::uint64_t bits = 0;
    friend constexpr bool operator==(const Double&, const Double&) = default;
};

inline constexpr int kExtendedBias = 16383;
inline constexpr std::uint16_t kExtendedExpMax = 0x7FFF;
inline constexpr std::uint64_t kIntegerBit = 0x8000000000000000u;

}  // namespace quadratic::arith
