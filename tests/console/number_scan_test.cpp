/*
 * Feeds decimal texts to scan_number and compares the extended value, the characters taken, the
 * kind of failure and errno, then narrows the value to a single and compares its bits. Expected
 * results come from fixed tables, from the same arithmetic done step by step on the emulated unit,
 * and on x86 from the machine's own x87. The tests share the unit behind arith::fpu(),
 * arith::errno_value and g_faulted, so the fixture resets these before a test and checks
 * afterwards that no trap was raised. Errno has to be cleared before a text is scanned and read
 * after the narrowing, because both steps can set it.
 */
#include "console/number_scan.h"
#include "tests/support/seed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#if defined(__i386__) || defined(__x86_64__)
#include <cfloat>
#include <cmath>
#endif

#include "arith/environment.h"
#include "arith/math_error.h"
#include "arith/unit.h"
#include "tests/support/host_number_scan.h"
#include "tests/support/string_source.h"

namespace quadratic::console {
namespace {

using arith::Extended;

// Comparing these strings compares bits, so -0 and +0 differ, and a failed check prints the
// pattern.
std::string hex(Extended v) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", v.sign_exp,
                  static_cast<unsigned long long>(v.sig));
    return text;
}

std::string hex(std::uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", bits);
    return text;
}

// Set by the handler and cleared by SetUp. The handler receives just the fault, so the record has
// to live outside the fixture.
bool g_faulted = false;
void record_fault(arith::Fault) { g_faulted = true; }

// The program's environment: 64-bit precision, nearest, invalid, zero divide and overflow trapped.
// A trapped operation is recorded instead of ending the test.
class NumberScanTest : public ::testing::Test {
protected:
    // The unit and errno outlive a test, so both are put back here; otherwise flags or an errno
    // left by one test would count against the next.
    void SetUp() override {
        arith::_fpreset();
        arith::fpu().set_fault_handler(record_fault);
        g_faulted = false;
        arith::errno_value = 0;
    }
    void TearDown() override { expect_no_fault(); }

    // Looks for a fault in three places: one the handler received, one still waiting to be
    // reported, and one that left a mere flag because it was masked. Rounding and underflow flags
    // are ordinary here and are not looked at.
    static void expect_no_fault() {
        EXPECT_FALSE(g_faulted);
        EXPECT_FALSE(arith::fpu().fault_pending());
        EXPECT_EQ(arith::fpu().flags() & (arith::kInvalid | arith::kZeroDivide | arith::kOverflow),
                  0);
    }
};

// The two failures differ in what stopped the scan: "1e\n" meets a character that can't continue
// the number, while "1e" runs out of input.
enum Outcome { kReads, kFails, kFailsAtEnd };

// The expected bits keep their zero defaults in failing cases, where expect_reading doesn't look
// at them.
struct Case {
    const char* text;
    // Characters taken from the source, counted for failures too: "1e+\n" takes three and leaves
    // the newline.
    std::size_t consumed;
    Outcome outcome;
    // Sign in the top bit, then the exponent with 0x3FFF standing for 2^0. The significand has its
    // leading 1 written out, so 1500 = 1.46484375 * 2^10 is 0x4009 with 0xBB80000000000000.
    std::uint16_t sign_exp = 0;
    std::uint64_t sig = 0;
    std::uint32_t float_bits = 0;
    // The value after both scanning and narrowing. For "1e39" the extended value is in range and
    // the narrowing sets 34; for "1e-7398" the scan sets it, since narrowing a zero doesn't.
    int errno_after = 0;
};

// Expected bits from an exact model of the same steps in rational arithmetic.
constexpr Case kCases[] = {
    {"1.5e3", 5, kReads, 0x4009, 0xBB80000000000000, 0x44BB8000, 0},
    {"-.5", 3, kReads, 0xBFFE, 0x8000000000000000, 0xBF000000, 0},
    {"5.", 2, kReads, 0x4001, 0xA000000000000000, 0x40A00000, 0},
    {"+7", 2, kReads, 0x4001, 0xE000000000000000, 0x40E00000, 0},
    {"007", 3, kReads, 0x4001, 0xE000000000000000, 0x40E00000, 0},
    {"1E+02", 5, kReads, 0x4005, 0xC800000000000000, 0x42C80000, 0},
    {"-0", 2, kReads, 0x8000, 0x0000000000000000, 0x80000000, 0},
    {"1,5", 1, kReads, 0x3FFF, 0x8000000000000000, 0x3F800000, 0},
    {"0x1A", 1, kReads, 0x0000, 0x0000000000000000, 0x00000000, 0},
    {"42 ", 2, kReads, 0x4004, 0xA800000000000000, 0x42280000, 0},
    {"2.5e+3x", 6, kReads, 0x400A, 0x9C40000000000000, 0x451C4000, 0},
    {"1.5E-3 ", 6, kReads, 0x3FF5, 0xC49BA5E353F7CED9, 0x3AC49BA6, 0},
    {"0.1", 3, kReads, 0x3FFB, 0xCCCCCCCCCCCCCCCD, 0x3DCCCCCD, 0},
    // The extended value is the midpoint between 1 and 1 + 2^-23; the tie goes to 1.
    {"1.000000059604644775391", 23, kReads, 0x3FFF, 0x8000008000000000, 0x3F800000, 0},
    {"12345678901234567890123", 23, kReads, 0x4048, 0xA750AD939D9C5091, 0x642750AE, 0},

    {"inf", 0, kFails},
    {"nan", 0, kFails},
    {"abc", 0, kFails},
    {"- 5", 1, kFails},
    {"1e\n", 2, kFails},
    {"1e+\n", 3, kFails},
    {"1ee", 2, kFails},
    {".e5", 1, kFails},
    {"1e", 2, kFailsAtEnd},
    {"1e-", 3, kFailsAtEnd},
    {".", 1, kFailsAtEnd},
    {"-", 1, kFailsAtEnd},
    {"+.", 2, kFailsAtEnd},
    {"", 0, kFailsAtEnd},

    // Beyond the single range: the largest single, errno 34.
    {"1e39", 4, kReads, 0x4080, 0xBC143FA4E250EB31, 0x7F7FFFFF, 34},
    {"-1e39", 5, kReads, 0xC080, 0xBC143FA4E250EB31, 0xFF7FFFFF, 34},
    {"3.40282347e38", 13, kReads, 0x407E, 0xFFFFFF048FF9EB4F, 0x7F7FFFFF, 34},
    {"340282356779733661637539395458142568448", 39, kReads, 0x407E, 0xFFFFFF8000000003, 0x7F7FFFFF,
     34},
    {"1e4932", 6, kReads, 0x7FFE, 0xD72CB2A95C7EF6A0, 0x7F7FFFFF, 34},
    {"1.18973149535723176502e4932", 27, kReads, 0x7FFE, 0xFFFFFFFFFFFFFFCA, 0x7F7FFFFF, 34},
    // Beyond the extended range: E > 4932, the overflow test, the cap on X.
    {"1e5000", 6, kReads, 0x7FFE, 0xFFFFFFFFFFFFFFFF, 0x7F7FFFFF, 34},
    {"9e4932", 6, kReads, 0x7FFE, 0xFFFFFFFFFFFFFFFF, 0x7F7FFFFF, 34},
    {"1e99999999999", 13, kReads, 0x7FFE, 0xFFFFFFFFFFFFFFFF, 0x7F7FFFFF, 34},
    {"1e0049320", 9, kReads, 0x7FFE, 0xFFFFFFFFFFFFFFFF, 0x7F7FFFFF, 34},
    {"0e5000", 6, kReads, 0x0000, 0x0000000000000000, 0x00000000, 0},

    // Below the single range: subnormals, signed zeros.
    {"1e-45", 5, kReads, 0x3F69, 0xB6B00D69BB55C8D1, 0x00000001, 0},
    {"0.000000000000000000000000000000000000000000001", 47, kReads, 0x3F69, 0xB6B00D69BB55C8D1,
     0x00000001, 0},
    {"1e-40", 5, kReads, 0x3F7A, 0x8B61313BBABCE2C6, 0x000116C2, 0},
    {"1e-50", 5, kReads, 0x3F58, 0xEF73D256A5C0F77C, 0x00000000, 0},
    {"-1e-50", 6, kReads, 0xBF58, 0xEF73D256A5C0F77C, 0x80000000, 0},
    // Through V * 10^-2466: normal, subnormal and zero extended values; errno only when E stays
    // below -4931.
    {"1e-4931", 7, kReads, 0x0002, 0xBE5B66ECBCE0B7C3, 0x00000000, 0},
    {"1e-4940", 7, kReads, 0x0000, 0x0000000663278E62, 0x00000000, 0},
    {"4e-4951", 7, kReads, 0x0000, 0x0000000000000001, 0x00000000, 0},
    {"0e-5000", 7, kReads, 0x0000, 0x0000000000000000, 0x00000000, 0},
    {"1e-7397", 7, kReads, 0x0000, 0x0000000000000000, 0x00000000, 0},
    {"1e-7398", 7, kReads, 0x0000, 0x0000000000000000, 0x00000000, 34},
    {"-1e-9000", 8, kReads, 0x8000, 0x0000000000000000, 0x80000000, 34},
};

struct Reading {
    ScannedNumber number;
    std::size_t consumed;
    bool consumed_past_end;
};

// Scans one text from its start. What the source recorded is copied out, because the source ends
// with this call.
Reading read(std::string_view text) {
    testing::StringSource source(text);
    const ScannedNumber number = scan_number(source);
    return {number, source.consumed(), source.consumed_past_end()};
}

// The text comes as its own argument and c.text isn't read, so a caller can check a long string
// built at run time against an ordinary Case.
void expect_reading(const Case& c, std::string_view text) {
    // Tables run many texts in one test, so a 34 from the text before must not be taken for this
    // one's.
    arith::errno_value = 0;
    const Reading r = read(text);
    EXPECT_EQ(r.consumed, c.consumed);
    // The end of input may be looked at but not stepped over.
    EXPECT_FALSE(r.consumed_past_end);
    EXPECT_EQ(r.number.failed(), c.outcome != kReads);
    if (c.outcome != kReads) {
        EXPECT_EQ(r.number.stopped_at_end(), c.outcome == kFailsAtEnd);
        // A failed reading must leave errno alone; its value isn't compared.
        EXPECT_EQ(arith::errno_value, 0);
        return;
    }
    EXPECT_EQ(hex(r.number.value), hex(Extended{c.sign_exp, c.sig}));
    // Must come before the errno check, as the narrowing may set it.
    EXPECT_EQ(hex(narrow_to_float(r.number.value)), hex(c.float_bits));
    EXPECT_EQ(arith::errno_value, c.errno_after);
}

TEST_F(NumberScanTest, TableOfTextsReadsTheExpectedBits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        expect_reading(c, c.text);
    }
}

// The flag concerns the extended range alone: "1e4932" fits there although it is far beyond a
// single, and a zero significand stays zero whatever its exponent.
TEST_F(NumberScanTest, OverflowIsFlaggedWithTheLargestExtendedValue) {
    for (const char* text : {"1e5000", "-9e4932", "1e99999999999"}) {
        SCOPED_TRACE(text);
        const ScannedNumber number = read(text).number;
        EXPECT_TRUE(number.overflowed());
        EXPECT_EQ(number.value.sig, 0xFFFFFFFFFFFFFFFFu);
        EXPECT_EQ(number.value.exp(), 0x7FFE);
    }
    EXPECT_FALSE(read("1e4932").number.overflowed());
    EXPECT_FALSE(read("0e99999").number.overflowed());
}

// V = 0x7FF8:A3D70A3D70A3D70A is the smallest value with 100 * V beyond the range, yet M / V
// rounds to exactly 100, so the test "P > M / V" lets it through.
TEST_F(NumberScanTest, ProductThatRoundsBeyondTheRangeOverflowsWithoutTrap) {
    // The significand is 0.64 * 2^64 rounded down, and a hundred times it is 2^70 - 24. In units
    // of the last place that is 2^64 - 0.375, which rounds up to 2^64, one binade too high.
    // TearDown then checks that this was found without an overflow fault.
    const detail::Magnitude over = detail::magnitude(Extended{0x7FF8, 0xA3D70A3D70A3D70A}, 2);
    EXPECT_TRUE(over.overflowed);
    // One unit lower, the product is 2^70 - 124, or 2^64 - 1.9375 in last places. It rounds to
    // 2^64 - 2, hence the final E in the expected bits.
    const detail::Magnitude in_range = detail::magnitude(Extended{0x7FF8, 0xA3D70A3D70A3D709}, 2);
    EXPECT_FALSE(in_range.overflowed);
    EXPECT_EQ(hex(in_range.value), "7FFE:FFFFFFFFFFFFFFFE");
}

// The powers of ten that the magnitude divides or multiplies by, from a table where it can, against
// the squaring on the unit that they stand for: the same bits and the same flags, for every
// exponent up to 300 under the control words that take each path, with and without a fault
// waiting to be reported.
TEST_F(NumberScanTest, PowersOfTenMatchTheirSquaringOnTheUnit) {
    // V lies near 2^64 and 10^300 near 2^997, so neither product nor quotient comes close to the
    // ends of the extended range, and the overflow flag must stay clear throughout.
    const Extended v = Extended::make(false, 0x403F, 0xC90FDAA22168C235u);
    const Extended ten = Extended::make(false, 0x4002, 0xA000000000000000u);
    // The words differ in precision, rounding direction and masked exceptions. Rounding direction
    // matters because a rounded power from a table has to agree with the one the squaring would
    // reach under that word.
    for (const std::uint16_t control :
         {0x1332, 0x037F, 0x133F, 0x1312, 0x0F7F, 0x1320, 0x1B32, 0x1032}) {
        for (const bool pending : {false, true}) {
            for (std::int32_t n = 1; n <= 300; ++n) {
                for (const bool negative : {false, true}) {
                    arith::Unit& unit = arith::fpu();
                    // Run before each of the two computations, so that both start from the same
                    // control word, flags and waiting fault.
                    const auto prepare = [&] {
                        arith::_fpreset();
                        unit.set_fault_handler(record_fault);
                        unit.set_control_word(pending ? 0x037B : control);  // zero divide unmasked
                        // Dividing 10 by zero with that exception unmasked leaves a fault waiting.
                        // The word under test is loaded afterwards, so the computation begins with
                        // the fault already there.
                        if (pending) unit.divide(ten, Extended{});
                        unit.set_control_word(control);
                        // Cleared last, so that what the preparation raised doesn't count; from
                        // here on it tells whether the computation itself delivered a fault.
                        g_faulted = false;
                    };
                    prepare();
                    const detail::Magnitude m = detail::magnitude(v, negative ? -n : n);
                    // Flags and fault record must be saved now, because the next prepare() wipes
                    // them.
                    const std::uint16_t flags = unit.flags();
                    const bool faulted = g_faulted;

                    prepare();
                    Extended p = Extended::make(false, 0x3FFF, arith::kIntegerBit);
                    Extended t = ten;
                    // Repeated squaring from the lowest bit of n. For n = 5, binary 101, p becomes
                    // 10, t goes through 10^2 to 10^4, and p ends as 10^5.
                    for (std::int32_t k = n;;) {
                        if (k & 1) p = unit.multiply(t, p);
                        k >>= 1;
                        // Leaves before a square that nobody needs. The extra step could set a
                        // flag: for n = 16 at 64 bits the power is exact, but 10^32 isn't.
                        if (k == 0) break;
                        t = unit.multiply(t, t);
                    }
                    Extended expected{};
                    if (negative) {
                        // A negative exponent divides by 10^n; multiplying by a rounded 10^-n
                        // would give other bits.
                        expected = unit.divide(v, p);
                    } else {
                        // The overflow test as the magnitude makes it, then the product at half
                        // scale.
                        const Extended largest = Extended::make(false, 0x7FFE, 0xFFFFFFFFFFFFFFFFu);
                        (void)unit.compare(v, Extended::make(false, 0x3FFF, arith::kIntegerBit));
                        (void)unit.compare(p, unit.divide(largest, v));
                        // 0x3FFE is one half and 0x4000 is two. The order of the factors has to
                        // stay as it is, since the result is rounded at every step and the flags
                        // are compared as well.
                        const Extended half = unit.multiply(
                            unit.multiply(p, Extended::make(false, 0x3FFE, arith::kIntegerBit)), v);
                        expected =
                            unit.multiply(half, Extended::make(false, 0x4000, arith::kIntegerBit));
                    }
                    // Value, flags and delivered fault must agree together. Fatal, so the first of
                    // the 9600 combinations to differ ends the test with its own message.
                    ASSERT_TRUE(m.value == expected && !m.overflowed && flags == unit.flags() &&
                                faulted == g_faulted)
                        << "10^" << n << (negative ? " divided" : " multiplied") << ", control "
                        << std::hex << control << (pending ? " with a fault pending" : "") << ": "
                        << hex(m.value) << " flags " << flags << " beside " << hex(expected)
                        << " flags " << unit.flags();
                }
            }
        }
    }
    // The last round leaves a waiting fault and raised flags, which TearDown would report.
    arith::_fpreset();
    arith::fpu().set_fault_handler(record_fault);
    g_faulted = false;
}

// The word test of the digit runs against the bytes one at a time: every byte value at every place
// among digits, and seeded random words near the digits.
TEST(EightDigits, SaysWhetherEveryByteIsADigit) {
    // The seed is printed with a failure, so that the same words can be produced again.
    const std::uint64_t seed = testing::test_seed(0xD161757u);
    std::mt19937_64 gen(seed);
    // The plain definition to compare with. Bytes are taken by shifting, so the test doesn't
    // depend on the byte order of the machine.
    const auto by_bytes = [](std::uint64_t word) {
        for (int i = 0; i < 8; ++i)
            if (!is_digit(static_cast<int>((word >> (8 * i)) & 0xFF))) return false;
        return true;
    };
    for (int round = 0; round < 200; ++round) {
        std::uint64_t digits = 0;
        for (int i = 0; i < 8; ++i) digits |= std::uint64_t{'0' + gen() % 10} << (8 * i);
        for (int place = 0; place < 8; ++place) {
            for (std::uint64_t byte = 0; byte < 256; ++byte) {
                // Clears one byte and puts the tried value there; the other seven remain digits,
                // so the answer hangs on this byte alone.
                const std::uint64_t word = (digits & ~(std::uint64_t{0xFF} << (8 * place))) |
                                           byte << (8 * place);
                ASSERT_EQ(detail::eight_digits(word), by_bytes(word))
                    << std::hex << word << "; seed " << std::dec << seed;
            }
        }
        // Anding two draws leaves a bit set about one time in four, and the mask spares the top
        // two bits of each byte. Several bytes may change at once, some into other digits and some
        // into near neighbours: 0x39 with bit 1 flipped is 0x3B.
        const std::uint64_t near = digits ^ (gen() & gen() & 0x3F3F3F3F3F3F3F3Fu);
        ASSERT_EQ(detail::eight_digits(near), by_bytes(near))
            << std::hex << near << "; seed " << std::dec << seed;
    }
}

// Like Case for texts built at run time, which need an owning string. Such texts are expected to
// be read to their end, so neither an outcome nor a count is stored.
struct LongCase {
    const char* name;
    std::string text;
    std::uint16_t sign_exp;
    std::uint64_t sig;
    std::uint32_t float_bits;
    int errno_after;
};

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The long texts are built by appending: GCC 12 at -O3 takes "literal" + std::string(...), an
// insert at the front, for an overlapping copy (-Wrestrict).
TEST_F(NumberScanTest, SignificandsBeyondTheExtendedRangeFillV) {
    // The largest extended value is about 1.19e4932, so 4932 nines fit and one more doesn't. With
    // e-4940 after them, 4940 nines come to about 1: digits that V can't take must be made up for
    // in the exponent instead of ending as an overflow.
    const LongCase cases[] = {
        {"4932 nines fit", std::string(4932, '9'), 0x7FFE, 0xD72CB2A95C7EF6CD, 0x7F7FFFFF, 34},
        {"4933 nines overflow", std::string(4933, '9'), 0x7FFE, 0xFFFFFFFFFFFFFFFF, 0x7F7FFFFF, 34},
        {"5000-digit integer", std::string("1").append(4999, '0'), 0x7FFE, 0xFFFFFFFFFFFFFFFF,
         0x7F7FFFFF, 34},
        {"1.2345678901... 5000 digits", std::string("1.").append(repeat("2345678901", 500)), 0x3FFF,
         0x9E06521462CFDB97, 0x3F9E0652, 0},
        {"0.111... 5000 digits", std::string("0.").append(5000, '1'), 0x3FFB, 0xE38E38E38E38E37C,
         0x3DE38E39, 0},
        {"full V scaled back down", std::string(4940, '9') + "e-4940", 0x3FFF, 0x800000000000000D,
         0x3F800000, 0},
        {"4999 zeros after the point", std::string("0.").append(4999, '0').append("1"), 0x0000, 0,
         0, 0},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The name fills the text slot merely as a label; the text that is scanned is the second
        // argument.
        expect_reading(
            Case{c.name, c.text.size(), kReads, c.sign_exp, c.sig, c.float_bits, c.errno_after},
            c.text);
    }
}

// Counting digits is bounded, but no input can tell: the exponent text adds at most 493199.
TEST_F(NumberScanTest, DigitCountsBeyondTheBoundGiveTheExactResult) {
    // More zeros than the exponent text can cancel. The first case is 10^(493199 - 1500001), far
    // below the range, and the second is 10^(1500000 - 493199), far above it. The third still has
    // 106801 zeros too many.
    constexpr std::size_t kMany = 1'500'000;
    struct {
        std::string text;
        bool overflowed;
        int errno_after;
    } cases[] = {
        {"0." + std::string(kMany, '0') + "1e493199", false, 34},
        {"1" + std::string(kMany, '0') + "e-493199", true, 34},
        {std::string(600'000, '0') + "1" + std::string(600'000, '0') + "e-493199", true, 34},
        {"1" + std::string(kMany, '0') + "." + std::string(kMany, '0') + "e-493199", true, 34},
    };
    for (const auto& c : cases) {
        arith::errno_value = 0;
        const Reading r = read(c.text);
        EXPECT_EQ(r.consumed, c.text.size());
        EXPECT_FALSE(r.number.failed());
        EXPECT_EQ(r.number.overflowed(), c.overflowed);
        // Called for its errno: an overflowed value gets its 34 here at the latest, while the tiny
        // first case has it from the scan.
        narrow_to_float(r.number.value);
        EXPECT_EQ(arith::errno_value, c.errno_after);
    }
}

// The clamp goes by the extended value before rounding. One last place above the largest single
// already sets errno 34, although rounding to nearest would give the same bits. Going down to zero
// or a subnormal leaves errno at 0.
TEST_F(NumberScanTest, NarrowingClampsOnlyBeyondTheLargestSingle) {
    struct {
        Extended value;
        std::uint32_t bits;
        int errno_after;
    } cases[] = {
        {Extended{0x407E, 0xFFFFFF0000000000}, 0x7F7FFFFF, 0},   // the largest single itself
        {Extended{0x407E, 0xFFFFFF0000000001}, 0x7F7FFFFF, 34},  // just beyond it
        {Extended{0xC07E, 0xFFFFFF0000000001}, 0xFF7FFFFF, 34},
        {Extended{0x7FFE, 0xFFFFFFFFFFFFFFFF}, 0x7F7FFFFF, 34},
        {Extended{0x3F6A, 0x8000000000000000}, 0x00000001, 0},  // 2^-149
        {Extended{0x3F69, 0x8000000000000000}, 0x00000000, 0},  // 2^-150 ties to +0
        {Extended{0xBF69, 0x8000000000000001}, 0x80000001, 0},
        {Extended{0x8000, 0}, 0x80000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.value));
        arith::errno_value = 0;
        EXPECT_EQ(hex(narrow_to_float(c.value)), hex(c.bits));
        EXPECT_EQ(arith::errno_value, c.errno_after);
    }
}

#if defined(__i386__) || defined(__x86_64__)

// The same steps, written plainly on the machine's own x87 unit: 64-bit precision, nearest, all
// exceptions masked, so that an overflow shows as an infinity.
class HostX87 {
public:
    // Keeps the caller's control word and loads the one for the comparison, which holds as long as
    // the object lives.
    HostX87() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        const std::uint16_t word = 0x037F;
        asm volatile("fldcw %0" : : "m"(word));
    }
    // The exception flags are cleared first: with one still raised, restoring a word that unmasks
    // it would trap at a later floating-point instruction.
    ~HostX87() {
        asm volatile("fnclex");
        asm volatile("fldcw %0" : : "m"(saved_));
    }
    // A copy would restore the control word a second time, at the end of its own life.
    HostX87(const HostX87&) = delete;
    HostX87& operator=(const HostX87&) = delete;

private:
    std::uint16_t saved_ = 0;
};

// Decimal texts of every shape the reader meets, from one seed. Each is built by appending in
// order: that fixes the order of the draws, and GCC 12 at -O3 takes the insert at the front behind
// a + b for an overlapping copy (-Wrestrict).
class TextGenerator {
public:
    explicit TextGenerator(std::uint64_t seed) : random_(seed) {}

    // Out of 1000 draws, about 1 is huge, 149 short, 250 long, 200 near a midpoint, 150 at an
    // extreme exponent, 150 noise and 100 mostly zeros. Huge texts are rare because one has at
    // least a thousand digits.
    std::string next() {
        const std::uint64_t kind = below(1000);
        if (kind < 1) return huge_significand();
        if (kind < 150) return short_number();
        if (kind < 400) return long_significand();
        if (kind < 600) return near_single_midpoint();
        if (kind < 750) return extreme_exponent();
        if (kind < 900) return noise();
        return zeros();
    }

private:
    // Gives 0 to n - 1; n must not be zero. Adding, dropping or reordering a draw changes the
    // later texts of a seed.
    std::uint64_t below(std::uint64_t n) { return random_() % n; }
    char digit() { return static_cast<char>('0' + below(10)); }
    std::string digits(std::size_t count) {
        std::string s;
        for (std::size_t i = 0; i < count; ++i) s += digit();
        return s;
    }
    std::string sign() {
        const std::uint64_t s = below(4);
        return s == 0 ? "-" : s == 1 ? "+" : "";
    }
    std::string exponent(std::int64_t value) {
        std::string s = below(2) ? "e" : "E";
        if (value < 0) {
            s += '-';
        } else if (below(3) == 0) {
            s += '+';
        }
        s += std::to_string(value < 0 ? -value : value);
        return s;
    }
    std::string with_point(const std::string& ds) {
        // The range includes both ends, so ".123" and "123." occur as well.
        const std::size_t at = below(ds.size() + 1);
        std::string s(ds, 0, at);
        s += '.';
        s.append(ds, at);
        return s;
    }

    std::string short_number() {
        std::string s = sign();
        s += digits(1 + below(9));
        if (below(2)) {
            s += '.';
            s += digits(below(10));
        }
        if (below(2)) s += exponent(static_cast<std::int64_t>(below(100)) - 50);
        return s;
    }
    std::string long_significand() {
        std::string s = sign();
        s += with_point(digits(20 + below(41)));
        s += exponent(static_cast<std::int64_t>(below(140)) - 90);
        return s;
    }
    // A decimal close to the midpoint between two adjacent singles, written with 17 to 26
    // significant digits and nudged in its last one.
    std::string near_single_midpoint() {
        // At most 0x7F7FFFFE, so low + 1 is at most the largest finite single. Neighbouring bit
        // patterns are neighbouring singles.
        std::uint32_t low = static_cast<std::uint32_t>(below(0x7F7FFFFF));
        float a;
        float b;
        const std::uint32_t high = low + 1;
        std::memcpy(&a, &low, 4);
        std::memcpy(&b, &high, 4);
        // Exact in double: the midpoint needs one bit more than a single's 24.
        const double midpoint = (static_cast<double>(a) + static_cast<double>(b)) / 2;
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", 16 + static_cast<int>(below(10)), midpoint);
        std::string s = text;
        const std::size_t e = s.find('e');
        // The digit just before the exponent. The limits below keep it between 0 and 9, so no
        // carry is needed and a nudge may leave it unchanged.
        char& last = s[e - 1];
        const std::uint64_t nudge = below(3);
        if (nudge == 0 && last > '0') --last;
        if (nudge == 1 && last < '9') ++last;
        return sign().append(s);
    }
    std::string extreme_exponent() {
        static constexpr std::int64_t kEdges[] = {38,    39,    -38,  -45,   -46,    -4931,  -4932,
                                                  4931,  4932,  4933, -2466, -4951,  -4940,  -7397,
                                                  -7398, -7380, 4900, -4900, 493200, -493200};
        const std::size_t count = 1 + below(25);
        const std::string ds = digits(count);
        std::int64_t value = kEdges[below(std::size(kEdges))] +
                             static_cast<std::int64_t>(below(7)) - 3;
        const bool pointed = below(2) != 0;
        const std::size_t point = pointed ? below(count + 1) : count;
        // Makes up for the digits behind the point, so that the exponent lands near the chosen
        // edge after the reader has counted them. With edge value 38, digits 12345 and the point
        // after two, the text is 12.345e41, which is 12345 * 10^38.
        value += static_cast<std::int64_t>(count - point);
        std::string s = sign();
        s.append(ds, 0, point);
        if (pointed) s += '.';
        s.append(ds, point);
        s += exponent(value);
        return s;
    }
    std::string noise() {
        static constexpr char kAlphabet[] = "0123456789+-.eE x\n";
        std::string s;
        // The -1 leaves out the terminating zero of the array. Up to eight characters are drawn,
        // so an empty text occurs too.
        for (std::uint64_t n = below(9); n > 0; --n) s += kAlphabet[below(sizeof kAlphabet - 1)];
        return s;
    }
    std::string zeros() {
        std::string s = sign();
        s.append(below(40), '0');
        if (below(2)) {
            s += '.';
            s.append(below(60), '0');
        }
        // May add nothing, so a lone sign, a lone point or a bare exponent can come out, and such
        // texts must fail alike on both sides.
        s += digits(below(4));
        if (below(2)) s += exponent(static_cast<std::int64_t>(below(10000)) - 5000);
        return s;
    }
    std::string huge_significand() {
        std::string s = sign();
        s.append(below(3), '0');
        s += with_point(digits(1000 + below(5000)));
        if (below(2)) s += exponent(static_cast<std::int64_t>(below(12000)) - 6000);
        return s;
    }

    std::mt19937_64 random_;
};

std::uint64_t seed_from_environment(std::uint64_t fallback) { return testing::test_seed(fallback); }

void expect_same_as_host(std::uint64_t seed, std::size_t count) {
    TextGenerator generator(seed);
    std::size_t failures = 0;
    // Stops after ten differences, so that one fault in the reader doesn't flood the output.
    for (std::size_t n = 0; n < count && failures < 10; ++n) {
        const std::string text = generator.next();
        testing::NumberReading host;
        {
            // Lives just for the host's reading; the block ends before the emulated unit runs, so
            // the caller's control word is back by then.
            const HostX87 environment;
            host = testing::read_on_the_host(text);
        }
        arith::errno_value = 0;
        const Reading mine = read(text);
        // A failed reading has no value to narrow, and narrowing could set errno.
        const std::uint32_t float_bits = mine.number.failed() ? 0
                                                              : narrow_to_float(mine.number.value);
        // Characters taken and success must agree in both kinds of result. After a failure just
        // the reason is compared; after a success the flag, the extended bits, the single and
        // errno.
        const bool same =
            mine.consumed == host.consumed && mine.number.failed() == host.number.failed() &&
            (host.number.failed()
                 ? mine.number.stopped_at_end() == host.number.stopped_at_end()
                 : mine.number.overflowed() == host.number.overflowed() &&
                       mine.number.value == host.number.value && float_bits == host.narrowed &&
                       arith::errno_value == host.errno_value);
        if (!same) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", case " << n << ": \""
                          << (text.size() > 80 ? text.substr(0, 80) + "..." : text) << "\"\n"
                          << "  mine: consumed " << mine.consumed << " failed "
                          << mine.number.failed() << " value " << hex(mine.number.value)
                          << " float " << hex(float_bits) << " errno " << arith::errno_value << "\n"
                          << "  host: consumed " << host.consumed << " failed "
                          << host.number.failed() << " value " << hex(host.number.value)
                          << " float " << hex(host.narrowed) << " errno " << host.errno_value;
        }
    }
}

TEST_F(NumberScanTest, MillionRandomTextsReadAsOnTheHostX87) {
    expect_same_as_host(seed_from_environment(20240601), 1'000'000);
}

// A suite name of its own lets a test filter leave the long run out, while the set-up and fault
// checks are inherited.
class LongNumberScanTest : public NumberScanTest {};

// About 230 s native.
TEST_F(LongNumberScanTest, HundredMillionRandomTextsReadAsOnTheHostX87) {
    expect_same_as_host(seed_from_environment(7), 100'000'000);
}

#endif

// Generated text, one character at a time: no buffer of the text's size anywhere.
class GeneratedSource {
public:
    GeneratedSource(std::string head, std::size_t digits, std::string tail)
        : head_(std::move(head)), tail_(std::move(tail)), digits_(digits) {}

    // Works out the character from the position: head, then digits, then tail. The digits repeat
    // 3074185296. The casts keep a byte above 0x7F from turning negative.
    int sgetc() const {
        if (position_ < head_.size()) return static_cast<unsigned char>(head_[position_]);
        std::size_t i = position_ - head_.size();
        if (i < digits_) return '0' + static_cast<int>((i * 7 + 3) % 10);
        i -= digits_;
        return i < tail_.size() ? static_cast<unsigned char>(tail_[i]) : kEndOfInput;
    }
    // Steps first, then looks, as a stream buffer does. The character returned is therefore not
    // yet counted by consumed().
    int snextc() {
        ++position_;
        return sgetc();
    }
    std::size_t consumed() const { return position_; }

private:
    std::string head_;
    std::string tail_;
    std::size_t digits_;
    std::size_t position_ = 0;
};

// The reader is defined by the unit's own steps: V = V * 10 + digit, each operation rounded at the
// precision, and 10^E by repeated squaring.  Its shortcuts (a whole number while V * 10 + 9 stays
// exact, the exact powers from a table) must give the same bits at every precision, right up to
// where each shortcut ends.
Extended digits_on_the_unit(std::string_view digits) {
    arith::Unit& unit = arith::fpu();
    const Extended ten = unit.load_int(10);
    Extended v = unit.load_int(0);
    for (const char c : digits) v = unit.add(unit.multiply(v, ten), unit.load_int(c - '0'));
    return v;
}

// n must not be negative, as the shift would then never reach zero. The loop returns before
// squaring once more, and n = 0 gives 1.
Extended power_of_ten_on_the_unit(int n) {
    arith::Unit& unit = arith::fpu();
    Extended p = unit.load_int(1);
    Extended t = unit.load_int(10);
    for (;;) {
        if (n & 1) p = unit.multiply(t, p);
        n >>= 1;
        if (n == 0) return p;
        t = unit.multiply(t, t);
    }
}

TEST_F(NumberScanTest, ShortcutsEndWhereTheUnitsStepsStopBeingExact) {
    const struct {
        const char* name;
        std::uint16_t control_word;
        // At 24 bits, 1677720 * 10 + 9 = 16777209 is below 2^24 = 16777216. One higher, 1677721
        // followed by 7 gives 16777217, which no longer fits.
        const char* exact_edge;  // the largest V after which any digit still fits the precision
        // The factor 2^n of 10^n goes into the exponent, so 5^n alone needs the bits: 5^10 =
        // 9765625 fits in 24, 5^11 = 48828125 doesn't.
        int exact_powers;        // the largest n with 5^n within the precision
    } kPrecisions[] = {
        {"24 bits", 0x1032, "1677720", 10},
        {"53 bits", 0x1232, "900719925474098", 22},
        {"64 bits", 0x1332, "1844674407370955160", 27},
    };
    for (const auto& precision : kPrecisions) {
        SCOPED_TRACE(precision.name);
        arith::fpu().set_control_word(precision.control_word);
        for (const int step : {0, 1}) {
            // The edge itself, then one above it, each followed by every digit.
            std::string edge = precision.exact_edge;
            // The edges end in 0 or 8, so adding one can't carry past 9.
            edge.back() = static_cast<char>(edge.back() + step);
            for (char digit = '0'; digit <= '9'; ++digit) {
                const std::string text = edge + digit;
                SCOPED_TRACE(text);
                arith::fpu().clear_flags();
                const Extended expected = digits_on_the_unit(text);
                EXPECT_EQ(hex(read(text).number.value), hex(expected));
            }
        }
        // V * 10^E as the reader forms it in range: the product at half scale, then doubled.
        arith::Unit& unit = arith::fpu();
        const Extended half = unit.divide(unit.load_int(1), unit.load_int(2));
        // Starts one power before the last exact one and goes on to 28, past the end of the exact
        // powers at all three precisions.
        for (int n = precision.exact_powers - 1; n <= 28; ++n) {
            for (int v = 1; v <= 300; ++v) {
                const std::string text = std::to_string(v) + "e" + std::to_string(n);
                unit.clear_flags();
                const Extended p = power_of_ten_on_the_unit(n);
                // The half goes onto the power before V does, and the doubling comes last, so that
                // rounding happens in the reader's order.
                const Extended expected = unit.multiply(
                    unit.multiply(unit.multiply(p, half), digits_on_the_unit(std::to_string(v))),
                    unit.load_int(2));
                ASSERT_EQ(hex(read(text).number.value), hex(expected)) << text;
            }
        }
    }
}

TEST_F(NumberScanTest, HundredMegabyteLineReadsInOnePass) {
    constexpr std::size_t kDigits = 100'000'000;
    const auto start = std::chrono::steady_clock::now();

    GeneratedSource integer("1", kDigits, " ");
    const ScannedNumber big = scan_number(integer);
    // The head and the digits are taken, and the space that ends the number stays in the source.
    EXPECT_EQ(integer.consumed(), kDigits + 1);
    EXPECT_TRUE(big.overflowed());

    GeneratedSource fraction("0.", kDigits, "e-2x");
    const ScannedNumber small = scan_number(fraction);
    // Two characters of head, the digits and "e-2" make kDigits + 5; the x is left.
    EXPECT_EQ(fraction.consumed(), kDigits + 5);
    EXPECT_FALSE(small.failed());
    EXPECT_EQ(hex(small.value), "3FF6:C978454F3A5F2ACC");  // 0.003074185296...
    EXPECT_EQ(hex(narrow_to_float(small.value)), "3B497845");

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is printed, not checked, so a slow machine doesn't fail the test.
    std::printf("200 MB of digits in %.2f s\n", seconds);
}

}  // namespace
}  // namespace quadratic::console
