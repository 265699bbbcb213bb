/*
 * Checks the decimal text that render_number gives for extended-precision values. Some tests
 * compare it with tables of expected texts, some with the C library's printf, and some with the
 * text of an equal value in another encoding. Single-precision patterns are widened to Extended
 * first, so all of them go through the same renderer. The random tests draw their patterns from a
 * seed and put it in the failure message, so a failing run can be repeated. The comparisons that
 * need the machine's long double are built for x86 alone.
 */
#include "console/number_text.h"
#include "tests/support/seed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_reference.h"
#include "tests/support/single_bits.h"

namespace quadratic::console {
namespace {

using arith::Extended;
using testing::widen_single;

// The text is copied into a std::string before the temporary result of render_number ends, so the
// returned string does not depend on it.
std::string render(Extended value, int precision = 6) {
    return std::string(render_number(value, precision).view());
}

std::string render_single(std::uint32_t bits, int precision = 6) {
    return render(widen_single(bits), precision);
}

// The C library's correctly rounded %g of the same single-precision value.
std::string reference_single(std::uint32_t bits, int precision = 6) {
    float value;
    // Copying the bytes gives the float with exactly these bits; a cast of the integer would
    // convert its numeric value instead.
    std::memcpy(&value, &bits, sizeof value);
    // At precision 19, the highest used here, the longest text has 25 characters, as in
    // -1.401298464324817071e-45.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
    return buffer;
}

// True for infinities and NaNs, whose exponent field is all ones, and for both zeros, since the
// second mask drops the sign. The printf comparisons skip these because the notations differ: the
// renderer writes +INF, +NAN and a plain 0 for negative zero, where printf writes inf, nan and -0.
bool special_or_zero(std::uint32_t bits) {
    return (bits & 0x7F800000u) == 0x7F800000u || (bits & 0x7FFFFFFFu) == 0;
}

struct SingleCase {
    std::uint32_t bits;
    const char* text;
};

// At the default precision of 6 the fixed form is used while the decimal exponent X after rounding
// is from -4 to 5, and the scientific form otherwise. Rounding comes first, so 999999.5 becomes
// 1e+06, and 9.999995381804183e-05 moves up into the fixed form as 0.0001. Trailing zeros are
// dropped.
TEST(NumberText, SingleValuesRenderAsTheTableOfCoutTexts) {
    const SingleCase cases[] = {
        {0x40000000, "2"},             // 2
        {0xBF800000, "-1"},            // -1
        {0xBF000000, "-0.5"},          // -0.5
        {0x41480000, "12.5"},          // 12.5
        {0x42C80000, "100"},           // 100
        {0x3EAAAAAB, "0.333333"},      // 1/3
        {0x3FB504F3, "1.41421"},       // sqrt(2)
        {0xC2F6E9E0, "-123.457"},      // -123.456787109375
        {0x47C35000, "100000"},        // 100000
        {0x47F12000, "123456"},        // 123456
        {0x47F12040, "123456"},        // 123456.5, a tie to even below
        {0x47F120C0, "123458"},        // 123457.5, a tie to even above
        {0x497423F6, "999999"},        // 999999.375
        {0x497423F8, "1e+06"},         // 999999.5, a tie carrying into a new digit
        {0x49742400, "1e+06"},         // 1000000
        {0x4996B438, "1.23457e+06"},   // 1234567
        {0x4B800000, "1.67772e+07"},   // 16777216
        {0x3A83126F, "0.001"},         // 0.0010000000474974513
        {0x38D1B717, "0.0001"},        // 9.999999747378752e-05
        {0x38D1B711, "0.0001"},        // 9.999995381804183e-05, rounds up into X = -4
        {0x38D1B710, "9.99999e-05"},   // 9.999994654208422e-05
        {0x3727C5AC, "1e-05"},         // 9.999999747378752e-06
        {0x3901742D, "0.000123457"},   // 0.0001234567753272131
        {0xB901742D, "-0.000123457"},  // the longest fixed shape
        {0xC996B438, "-1.23457e+06"},  // the longest scientific shape
        {0x7E967699, "1e+38"},         // 9.999999680285692e+37
        {0x7F7FFFFF, "3.40282e+38"},   // largest value
        {0x00800000, "1.17549e-38"},   // smallest normal
        {0x00000001, "1.4013e-45"},    // smallest subnormal
        {0x80000001, "-1.4013e-45"},
        {0x00000000, "0"},
        {0x80000000, "0"},
        {0x7F800000, "+INF"},
        {0xFF800000, "-INF"},
        {0x7FC00000, "+NAN"},
        {0xFFC00000, "-NAN"},
        {0x7F800001, "+NAN"},  // signalling
    };
    for (const SingleCase& c : cases) {
        EXPECT_EQ(render_single(c.bits), c.text) << std::hex << "bits 0x" << c.bits;
    }
}

// sign_exp holds the sign in its top bit and a 15-bit exponent biased by 16383. sig is the whole
// significand with its integer bit stored explicitly as bit 63. A finite value with a nonzero
// exponent field e is therefore sig * 2^(e - 16446).
struct ExtendedCase {
    std::uint16_t sign_exp;
    std::uint64_t sig;
    const char* text;
};

// With exponent 0x7FFF the 63 bits below the integer bit decide: all zero means infinity, anything
// else NaN. With any other exponent a zero significand is the number 0, and its sign is not
// printed.
TEST(NumberText, SpecialPatternsRenderByTheirBitsWhateverTheIntegerBit) {
    const ExtendedCase cases[] = {
        {0x7FFF, 0x8000000000000000, "+INF"}, {0xFFFF, 0x8000000000000000, "-INF"},
        {0x7FFF, 0x0000000000000000, "+INF"},  // pseudo-infinity
        {0xFFFF, 0x0000000000000000, "-INF"}, {0x7FFF, 0xC000000000000000, "+NAN"},  // quiet
        {0xFFFF, 0xC000000000000000, "-NAN"},  // the default NaN
        {0x7FFF, 0x8000000000000001, "+NAN"},  // signalling
        {0xFFFF, 0x4000000000000000, "-NAN"},  // pseudo-NaN
        {0x7FFF, 0x0000000000000001, "+NAN"}, {0x7FFF, 0xFFFFFFFFFFFFFFFF, "+NAN"},
        {0x0000, 0x0000000000000000, "0"},    {0x8000, 0x0000000000000000, "0"},
        {0x3FFF, 0x0000000000000000, "0"},  // pseudo-zero
        {0xFFFE, 0x0000000000000000, "0"},
    };
    for (const ExtendedCase& c : cases) {
        EXPECT_EQ(render(Extended{c.sign_exp, c.sig}), c.text)
            << std::hex << "0x" << c.sign_exp << ":" << c.sig;
    }
}

// An unnormal has a nonzero exponent but a clear integer bit, and its value still follows from the
// plain formula: 0x7FFE with significand 1 is 2^(32766 - 16446) = 2^16320. Exponent 0 scales like
// exponent 1, so significand 2^63 there gives 2^(63 + 1 - 16446) = 2^-16382.
TEST(NumberText, NonCanonicalFinitePatternsRenderTheirValue) {
    const ExtendedCase cases[] = {
        {0x3FFF, 0x4000000000000000, "0.5"},            // unnormal: 0.5 * 2^0
        {0xBFFF, 0x0000000000000001, "-1.0842e-19"},    // unnormal: 2^-63
        {0x4000, 0x0000000000000003, "6.50521e-19"},    // unnormal: 3 * 2^-62
        {0x7FFE, 0x0000000000000001, "6.44955e+4912"},  // unnormal: 2^16320
        {0x0000, 0x8000000000000000, "3.3621e-4932"},   // pseudo-denormal: 2^-16382
        {0x0000, 0x0000000000000001, "3.6452e-4951"},   // smallest denormal
        {0x8000, 0x7FFFFFFFFFFFFFFF, "-3.3621e-4932"},  // largest denormal
        {0x7FFE, 0xFFFFFFFFFFFFFFFF, "1.18973e+4932"},  // largest finite
    };
    for (const ExtendedCase& c : cases) {
        EXPECT_EQ(render(Extended{c.sign_exp, c.sig}), c.text)
            << std::hex << "0x" << c.sign_exp << ":" << c.sig;
    }
}

struct PrecisionCase {
    std::uint32_t bits;
    // The order must match the precisions array in the test, as the two are paired by index.
    const char* texts[6];  // at precisions 0, 1, 19, 20, 40, 41
};

// Precisions below 1 act as 1 and those above 40 as 40, but no more than 19 significant digits are
// produced. 2^70 is 1180591620717411303424, so X is 21: precision 20 gives the scientific form,
// while 40 gives the fixed form with 1180591620717411303 followed by three zeros.
TEST(NumberText, PrecisionIsClampedToOneAndFortyAndRoundsAtNineteenDigits) {
    const PrecisionCase cases[] = {
        {0x3EAAAAAB,
         {"0.3", "0.3", "0.3333333432674407959", "0.3333333432674407959", "0.3333333432674407959",
          "0.3333333432674407959"}},
        {0x47F12040, {"1e+05", "1e+05", "123456.5", "123456.5", "123456.5", "123456.5"}},
        {0xC2F6E9E0,
         {"-1e+02", "-1e+02", "-123.456787109375", "-123.456787109375", "-123.456787109375",
          "-123.456787109375"}},
        // 2^64: the fixed form takes over at X = 19 from precision 20, with zeros past 19 digits.
        {0x5F800000,
         {"2e+19", "2e+19", "1.844674407370955162e+19", "18446744073709551620",
          "18446744073709551620", "18446744073709551620"}},
        {0x62800000,
         {"1e+21", "1e+21", "1.180591620717411303e+21", "1.180591620717411303e+21",
          "1180591620717411303000", "1180591620717411303000"}},
        {0x7F7FFFFF,
         {"3e+38", "3e+38", "3.402823466385288598e+38", "3.402823466385288598e+38",
          "340282346638528859800000000000000000000", "340282346638528859800000000000000000000"}},
        {0x00000001,
         {"1e-45", "1e-45", "1.401298464324817071e-45", "1.401298464324817071e-45",
          "1.401298464324817071e-45", "1.401298464324817071e-45"}},
        {0x497423F8, {"1e+06", "1e+06", "999999.5", "999999.5", "999999.5", "999999.5"}},
    };
    const int precisions[6] = {0, 1, 19, 20, 40, 41};
    for (const PrecisionCase& c : cases) {
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(render_single(c.bits, precisions[i]), c.texts[i])
                << std::hex << "bits 0x" << c.bits << std::dec << " precision " << precisions[i];
        }
    }
    // A negative precision is raised to 1 as well, just like 0.
    EXPECT_EQ(render_single(0x3EAAAAAB, -3), "0.3");
}

TEST(NumberText, SeededSingleSampleMatchesCorrectlyRoundedPrintf) {
    const std::uint64_t seed = testing::test_seed(0x5EED0001);
    // Only the low 32 bits of the seed reach this generator, so seeds that differ only above them
    // give the same sample.
    std::mt19937 generator(static_cast<std::uint32_t>(seed));
    int failures = 0;
    // Stops after ten mismatches, so that a broad fault does not fill the log with up to a million
    // reports.
    for (int i = 0; i < 1'000'000 && failures < 10; ++i) {
        const std::uint32_t bits = generator();
        if (special_or_zero(bits)) continue;
        const std::string expected = reference_single(bits);
        const std::string actual = render_single(bits);
        if (actual != expected) {
            ADD_FAILURE() << "seed " << seed << " bits 0x" << std::hex << bits << ": " << actual
                          << " != " << expected;
            ++failures;
        }
    }
}

TEST(NumberText, SingleValuesMatchPrintfAtEveryPrecisionUpToNineteen) {
    const std::uint64_t seed = testing::test_seed(0x5EED0002);
    std::mt19937 generator(static_cast<std::uint32_t>(seed));
    for (int i = 0; i < 20'000; ++i) {
        const std::uint32_t bits = generator();
        // Stays within 1 to 19. Beyond that the texts may rightly differ, as printf goes on with
        // exact digits where the renderer has none.
        const int precision = 1 + static_cast<int>(generator() % 19);
        if (special_or_zero(bits)) continue;
        ASSERT_EQ(render_single(bits, precision), reference_single(bits, precision))
            << "seed " << seed << " bits 0x" << std::hex << bits << std::dec << " precision "
            << precision;
    }
}

#if defined(__i386__) || defined(__x86_64__)
// The machine's own extended format: glibc prints it with exact decimal rounding.
std::string reference_extended(Extended value, int precision) {
    long double host = 0;
    // On this little-endian format the significand fills the first eight bytes and the sign with
    // the exponent the next two. Any bytes of the long double after those ten are padding.
    std::memcpy(&host, &value.sig, 8);
    std::memcpy(reinterpret_cast<char*>(&host) + 8, &value.sign_exp, 2);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lg", precision, host);
    return buffer;
}

TEST(NumberText, SeededExtendedSampleMatchesTheMachineFormatPrintf) {
    const std::uint64_t seed = testing::test_seed(0x5EED0003);
    std::mt19937_64 generator(seed);
    for (int i = 0; i < 5'000; ++i) {
        // One draw supplies several choices: bit 15 is the sign, the top 16 bits give the
        // exponent, bits 16 to 21 say how many low significand bits are cleared, and the upper
        // half gives the precision.
        const std::uint64_t r = generator();
        // Any sign, any exponent but 0x7FFF.
        const auto sign_exp = static_cast<std::uint16_t>((r & 0x8000) | ((r >> 48) % 0x7FFF));
        std::uint64_t sig = generator();
        // Canonical patterns only: normals with the integer bit, denormals without it.
        if ((sign_exp & 0x7FFF) == 0) {
            sig &= ~arith::kIntegerBit;
        } else {
            sig |= arith::kIntegerBit;
        }
        // Narrow significands too, as single and double values have them.
        sig &= ~std::uint64_t{0} << ((r >> 16) % 64);
        const Extended value{sign_exp, sig};
        // Only a denormal can end up as zero here, because a normal keeps its integer bit under a
        // shift of at most 63. A negative zero would print as -0 in printf but as 0 in the
        // renderer.
        if (sig == 0) continue;
        const int precision = 1 + static_cast<int>((r >> 32) % 19);
        ASSERT_EQ(render(value, precision), reference_extended(value, precision))
            << "seed " << seed << std::hex << " value 0x" << sign_exp << ":" << sig << std::dec
            << " precision " << precision;
    }
}
// Whole numbers near the powers of ten and of two, at every precision: those with no more digits
// than the precision print as their digits, the others round.
TEST(NumberText, WholeNumbersMatchTheMachineFormatPrintf) {
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t p = 1; p <= 10'000'000'000'000'000'000u; p *= 10) {
        // Unsigned arithmetic may wrap here, which just yields another whole number to test: for p
        // = 1 and d = 2, p - d is 2^64 - 1.
        for (std::uint64_t d = 0; d < 3; ++d)
            numbers.insert(numbers.end(), {p - d, p + d, 9 * p + d});
        // Leaves the loop after 10^19. Another multiplication would wrap to 7766279631452241920,
        // which still meets the loop condition, so the loop would run on with numbers that are not
        // powers of ten.
        if (p > ~0ull / 10) break;
    }
    for (int b = 0; b < 64; ++b) {
        const std::uint64_t p = 1ull << b;
        // Around each power of two: the power itself, its neighbours, and the number with the next
        // lower bit also set, such as 12 for 8.
        numbers.insert(numbers.end(), {p, p - 1, p + 1, p | (p >> 1)});
    }
    // 7919 and 1000003 have no common factor, so these are 100000 different numbers, spread over
    // the range up to seven digits.
    for (std::uint64_t n = 0; n < 100'000; ++n) numbers.push_back(n * 7919 % 1'000'003);
    for (const std::uint64_t n : numbers) {
        // Zero has no leading one bit: countl_zero would return 64, and shifting a 64-bit number
        // by 64 is undefined.
        if (n == 0) continue;
        // Moves the leading one up to bit 63 and lowers the exponent to match. For n = 5 the shift
        // is 61, so the exponent is 16385 and the significand 0xA000000000000000, which is 1.25 *
        // 2^2.
        const int shift = std::countl_zero(n);
        for (const bool negative : {false, true}) {
            const Extended value = Extended::make(
                negative, static_cast<std::uint16_t>(16383 + 63 - shift), n << shift);
            for (int precision = 1; precision <= 19; ++precision) {
                ASSERT_EQ(render(value, precision), reference_extended(value, precision))
                    << n << (negative ? " negative" : "") << " precision " << precision;
            }
        }
    }
}
#endif

TEST(NumberText, UnnormalsAndPseudoDenormalsRenderAsTheirNormalEquals) {
    const std::uint64_t seed = testing::test_seed(0x5EED0004);
    std::mt19937_64 generator(seed);
    for (int i = 0; i < 2'000; ++i) {
        const int shift = 1 + static_cast<int>(generator() % 63);
        // The low shift bits are cleared so that the right shift below loses nothing and both
        // encodings hold exactly the same value.
        const std::uint64_t normal_sig = (generator() | arith::kIntegerBit) &
                                         ~((std::uint64_t{1} << shift) - 1);
        // Lies between shift + 1 and 0x7FFE, so exp - shift is at least 1 and the normal twin is
        // neither a denormal nor a special pattern. With shift 1 and exp 0x3FFF,
        // 0x3FFE:0x8000000000000000 and 0x3FFF:0x4000000000000000 are both 0.5.
        const auto exp = static_cast<std::uint16_t>(1 + shift + generator() % (0x7FFE - shift));
        const Extended normal =
            Extended::make(false, static_cast<std::uint16_t>(exp - shift), normal_sig);
        const Extended unnormal = Extended::make(false, exp, normal_sig >> shift);
        ASSERT_EQ(render(unnormal, 19), render(normal, 19))
            << "seed " << seed << std::hex << " unnormal 0x" << unnormal.sign_exp << ":"
            << unnormal.sig;
    }
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t sig = generator() | arith::kIntegerBit;
        // Exponents 0 and 1 share one scale, so with the integer bit set the same significand must
        // give the same text under both.
        EXPECT_EQ(render(Extended::make(true, 0, sig), 19),
                  render(Extended::make(true, 1, sig), 19))
            << "seed " << seed << std::hex << " pseudo-denormal significand 0x" << sig;
    }
}

TEST(NumberText, ExtremeExponentsAtEveryPrecisionStayWithinTheText) {
    const std::uint64_t significands[] = {1, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF,
                                          0x8000000000000001, 0x0000000000FFFFFF};
    const std::uint16_t exponents[] = {0, 1, 2, 63, 64, 0x3FFF, 0x7FFD, 0x7FFE};
    for (std::uint64_t sig : significands) {
        for (std::uint16_t exp : exponents) {
            // Runs one step past the clamp at either end, so 0 and 41 are covered too.
            for (int precision = 0; precision <= 41; ++precision) {
                const NumberText text = render_number(Extended::make(true, exp, sig), precision);
                ASSERT_LE(text.size, 43u);
                // Every significand here is nonzero and every exponent is below 0x7FFF, so each
                // value is a negative finite number and its text must open with the sign.
                ASSERT_EQ(text.bytes[0], '-');
            }
        }
    }
}

TEST(LongNumberText, EverySingleValueMatchesCorrectlyRoundedPrintf) {
    // hardware_concurrency may return 0 when the count is unknown; without the lower bound no
    // thread would start and the test would pass having compared nothing.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::uint64_t> mismatches{0};
    std::atomic<std::uint32_t> first_mismatch{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        // w is captured by value because the loop changes it while the threads run. The shared
        // counters are captured by reference, which holds because all threads are joined before
        // the function returns.
        threads.emplace_back([&, w] {
            // Each worker takes every workers-th pattern, so together they cover each one once:
            // with 8 workers, worker 3 takes 3, 11, 19 and so on. The counter has 64 bits because
            // a 32-bit one could not exceed 0xFFFFFFFF and the loop would not end.
            for (std::uint64_t b = w; b <= 0xFFFFFFFFu; b += workers) {
                const auto bits = static_cast<std::uint32_t>(b);
                if (special_or_zero(bits)) continue;
                if (render_single(bits) != reference_single(bits)) {
                    // Only the thread that raises the count from 0 stores its pattern. It is the
                    // first mismatch in time, not necessarily the lowest pattern.
                    if (mismatches++ == 0) first_mismatch = bits;
                }
            }
        });
    }
    // The totals below are final only once every worker has finished.
    for (std::thread& t : threads) t.join();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    std::printf("2^32 patterns on %u threads in %.0f s\n", workers, seconds.count());
    EXPECT_EQ(mismatches.load(), 0u) << "first at bits 0x" << std::hex << first_mismatch.load();
}

}  // namespace
}  // namespace quadratic::console
