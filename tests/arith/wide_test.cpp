// The portable 128-bit pieces against the compiler's 128-bit type, where the host has one.
#include <gtest/gtest.h>

#include "arith/kernel/wide.h"
#include "tests/support/operand_patterns.h"

namespace quadratic::arith {
namespace {

#if defined(__SIZEOF_INT128__)
// Checks the portable 64-by-64 multiply and 128-by-64 divide against the compiler's native
// arithmetic over seeded random operands, on hosts that have a 128-bit type. Tests with fixed
// values then pin the quotient at the ends of its range and the right shifts that fold lost bits
// into the lowest bit; these need no native type and run everywhere.
__extension__ typedef unsigned __int128 Wide;

TEST(Wide, PortableProductAndQuotientMatchTheNativeType) {
    const std::uint64_t seed = 0x3141592653u;
    testing::OperandPatterns gen(seed);
    for (int i = 0; i < 200'000; ++i) {
        const std::uint64_t a = gen.significand() >> gen.below(4),
                            b = gen.significand() >> gen.below(4);
        const Wide p = static_cast<Wide>(a) * b;
        const U128 q = multiply_64x64_portable(a, b);
        ASSERT_EQ(q.hi, static_cast<std::uint64_t>(p >> 64))
            << std::hex << a << " * " << b << " seed " << seed;
        ASSERT_EQ(q.lo, static_cast<std::uint64_t>(p)) << std::hex << a << " * " << b;

        const std::uint64_t d = gen.significand() | kIntegerBit;
        // Reducing the high word modulo d keeps hi < d, the condition for the quotient to fit in
        // 64 bits. Without it, n / d could need more bits and the cast in the comparison would
        // drop them.
        const std::uint64_t hi = gen.next() % d, lo = gen.next();
        const Wide n = (static_cast<Wide>(hi) << 64) | lo;
        for (const QuotientRemainder r :
             {divide_128by64_portable(hi, lo, d), divide_128by64(hi, lo, d)}) {
            ASSERT_EQ(r.quotient, static_cast<std::uint64_t>(n / d))
                << std::hex << hi << ":" << lo << " / " << d;
            ASSERT_EQ(r.remainder, static_cast<std::uint64_t>(n % d))
                << std::hex << hi << ":" << lo << " / " << d;
        }
    }
}
#endif

TEST(Wide, QuotientAtTheEdgesOfItsRange) {
    const std::uint64_t max = ~0ull;
    for (auto divide : {divide_128by64_portable, divide_128by64}) {
        // With B = 2^64 the dividend is (B-2)B + (B-1) = B^2 - B - 1. Taking away (B-1)^2 leaves B
        // - 2, so both quotient and remainder are the largest they can be for this divisor.
        EXPECT_EQ(divide(max - 1, max, max).quotient, max);
        EXPECT_EQ(divide(max - 1, max, max).remainder, max - 1);
        EXPECT_EQ(divide(0, 5, kIntegerBit).quotient, 0u);
        EXPECT_EQ(divide(kIntegerBit - 1, 0, kIntegerBit).quotient, max - 1);
    }
}

TEST(Wide, ShiftsJamEveryLostBit) {
    EXPECT_EQ(shift_right_jam(0x8000000000000001u, 1), 0x4000000000000001u);
    EXPECT_EQ(shift_right_jam(1, 200), 1u);
    EXPECT_EQ(shift_right_jam(0, 200), 0u);
    const U128 a = shift_right_jam_extra(0x8000000000000003u, 0, 64);
    EXPECT_EQ(a.hi, 0u);
    EXPECT_EQ(a.lo, 0x8000000000000003u);
    // Shifting by 65 moves the high word down one whole word and then one bit: 0x8000000000000003
    // becomes 0x4000000000000001, and the 1 that falls off is jammed into a lowest bit already
    // set.
    const U128 b = shift_right_jam_extra(0x8000000000000003u, 0, 65);
    EXPECT_EQ(b.lo, 0x4000000000000001u);
    const U128 c = shift_right_jam_extra(0x8000000000000000u, 1, 130);
    EXPECT_EQ(c.lo, 1u);
    // At exactly 128 the top bit lands just below the result, so nothing but the jammed bit
    // remains.
    const U128 d = shift_right_jam_extra(0x8000000000000000u, 0, 128);
    EXPECT_EQ(d.lo, 1u);
}

}  // namespace
}  // namespace quadratic::arith
