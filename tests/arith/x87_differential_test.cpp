// The model against the machine's own x87 unit, all exceptions masked: result bits and the six
// exception flags, under every precision and rounding combination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/support/operand_patterns.h"
#include "tests/support/seed.h"
#include "tests/support/x87_cases.h"

#if defined(QUADRATIC_HAVE_X87)

namespace quadratic::testing {
namespace {

using arith::Extended;

#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kRandomCases = 200'000;
#else
constexpr std::uint64_t kRandomCases = 1'000'000;
#endif

// Values at the edges: zeros, subnormals and the smallest and largest values of each format,
// infinities, NaNs of both kinds, ties at each precision, and the encodings the unit rejects.
const std::vector<Extended>& hand_picked() {
    static const std::vector<Extended> values = [] {
        const std::vector<Extended> magnitudes{
            {0x0000, 0x0000000000000000},  // zero
            {0x0000, 0x0000000000000001},  // smallest denormal
            {0x0000, 0x7FFFFFFFFFFFFFFF},  // largest denormal
            {0x0000, 0x8000000000000000},  // pseudo-denormal
            {0x0000, 0x4000000000000000},
            {0x0001, 0x8000000000000000},  // smallest normal
            {0x0001, 0xFFFFFFFFFFFFFFFF},
            {0x3FFF, 0x8000000000000000},  // 1
            {0x3FFF, 0xC000000000000000},  // 1.5
            {0x4000, 0xC000000000000000},  // 3
            {0x3FFF, 0x8000008000000000},  // 1 + 2^-24: tie at 24 bits
            {0x3FFF, 0x8000018000000000},  // tie at 24 bits, odd
            {0x3FFF, 0x8000000000000400},  // tie at 53 bits
            {0x3FFF, 0x8000000000000C00},
            {0x3FFF, 0x8000000000000001},  // needs 64 bits
            {0x3FFF, 0xFFFFFFFFFFFFFFFF},
            {0x4000, 0xFFFFFFFFFFFFFFFF},  // square roots at the top of the integer root's range
            {0x4000, 0xFFFFFFFFFFFFFFFE},
            {0x3FFF, 0xFFFFFF8000000000},  // rounds up at 24 bits to 2 on a tie
            {0x3F81, 0x8000000000000000},  // smallest normal single
            {0x3F6A, 0x8000000000000000},  // smallest subnormal single
            {0x3F69, 0x8000000000000000},  // half of it
            {0x407E, 0xFFFFFF0000000000},  // largest single
            {0x407E, 0xFFFFFF8000000000},  // largest single + half an ulp
            {0x407F, 0x8000000000000000},
            {0x3C01, 0x8000000000000000},  // smallest normal double
            {0x3BCD, 0x8000000000000000},  // smallest subnormal double
            {0x3BCC, 0xC000000000000000},
            {0x43FE, 0xFFFFFFFFFFFFF800},  // largest double
            {0x43FE, 0xFFFFFFFFFFFFFC00},
            {0x7FFE, 0xFFFFFFFFFFFFFFFF},  // largest extended
            {0x7FFE, 0x8000000000000000},
            {0x7FFF, 0x8000000000000000},  // infinity
            {0x7FFF, 0xC000000000000000},  // quiet NaNs
            {0x7FFF, 0xC000000000000001},
            {0x7FFF, 0xFFFFFFFFFFFFFFFF},
            {0x7FFF, 0x8000000000000001},  // signalling NaNs
            {0x7FFF, 0xBFFFFFFFFFFFFFFF},
            {0x7FFF, 0xA000000000000000},
            {0x7FFF, 0x0000000000000000},  // pseudo-infinity
            {0x7FFF, 0x4000000000000000},  // pseudo-NaNs
            {0x7FFF, 0x0000000000000001},
            {0x3FFF, 0x4000000000000000},  // unnormals
            {0x0001, 0x0000000000000000},
        };
        std::vector<Extended> all;
        for (const Extended m : magnitudes) {
            all.push_back(m);
            all.push_back(Extended{static_cast<std::uint16_t>(m.sign_exp | 0x8000), m.sig});
        }
        return all;
    }();
    return values;
}

// The bit patterns of single and double sources: subnormals, extremes, NaNs of both kinds.
const std::vector<std::uint64_t>& hand_picked_singles() {
    static const std::vector<std::uint64_t> v{
        0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00400000, 0x00800000,
        0x3F800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000,
        0xFFC00001, 0x7F800001, 0x7FBFFFFF, 0xFFA00000, 0x7FFFFFFF};
    return v;
}
const std::vector<std::uint64_t>& hand_picked_doubles() {
    static const std::vector<std::uint64_t> v{
        0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x800FFFFFFFFFFFFF,
        0x0010000000000000, 0x3FF0000000000000, 0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000,
        0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000001, 0x7FF0000000000001,
        0x7FF7FFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF};
    return v;
}
const std::vector<std::uint64_t>& hand_picked_ints() {
    static const std::vector<std::uint64_t> v{0,          1,          0xFFFFFFFF, 0x7FFFFFFF,
                                              0x80000000, 0x00FFFFFF, 0x01000001, 0xFFFFFFFE};
    return v;
}

bool is_binary(Op op) { return info(op).operands == Operands::two; }

std::vector<Case> hand_picked_cases(Op op) {
    std::vector<Case> cases;
    // The twelve combinations, then the reserved precision control 01.
    for (std::uint64_t i = 0; i < 13; ++i) {
        const std::uint16_t cw = i < 12 ? OperandPatterns::control_word(i) : 0x113F;
        const auto sources = [&](const std::vector<std::uint64_t>& bits) {
            for (const std::uint64_t s : bits) cases.push_back(Case{op, cw, Extended{0, s}, {}});
        };
        switch (info(op).operands) {
            case Operands::single_bits: sources(hand_picked_singles()); break;
            case Operands::double_bits: sources(hand_picked_doubles()); break;
            case Operands::int_bits: sources(hand_picked_ints()); break;
            case Operands::one:
            case Operands::two:
                for (const Extended a : hand_picked()) {
                    if (!is_binary(op)) {
                        cases.push_back(Case{op, cw, a, {}});
                        continue;
                    }
                    for (const Extended b : hand_picked()) cases.push_back(Case{op, cw, a, b});
                }
        }
    }
    return cases;
}

Case random_case(Op op, OperandPatterns& gen, std::uint64_t i) {
    const std::uint16_t cw = OperandPatterns::control_word(i);
    switch (info(op).operands) {
        case Operands::single_bits: return Case{op, cw, Extended{0, gen.single_bits()}, {}};
        case Operands::double_bits: return Case{op, cw, Extended{0, gen.double_bits()}, {}};
        case Operands::int_bits:
            return Case{op, cw, Extended{0, static_cast<std::uint32_t>(gen.int32())}, {}};
        case Operands::one:
        case Operands::two: {
            const Extended a = gen.extended();
            return Case{op, cw, a, is_binary(op) ? gen.partner(a) : Extended{}};
        }
    }
    return Case{op, cw, {}, {}};
}

std::uint64_t seed_from_environment() { return test_seed(0x5EED0F87u); }

// Runs `count` random cases and reports the first few mismatches with the seed.
void expect_random_cases_match(Op op, std::uint64_t count) {
    const std::uint64_t seed = seed_from_environment() + static_cast<std::uint64_t>(op);
    OperandPatterns gen(seed);
    arith::Unit unit;
    std::uint64_t mismatches = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const Case c = random_case(op, gen, i);
        const Outcome expected = run_hardware(c);
        const Outcome actual = run_model(unit, c);
        if (expected != actual && ++mismatches <= 10) {
            ADD_FAILURE() << describe(c, expected, actual) << " (seed " << seed << ", case " << i
                          << ")";
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << count << " cases, seed " << seed;
}

class X87Differential : public ::testing::TestWithParam<Op> {};

TEST_P(X87Differential, HandPickedCasesMatchHardware) {
    arith::Unit unit;
    int mismatches = 0;
    for (const Case& c : hand_picked_cases(GetParam())) {
        const Outcome expected = run_hardware(c);
        const Outcome actual = run_model(unit, c);
        if (expected != actual && ++mismatches <= 20)
            ADD_FAILURE() << describe(c, expected, actual);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(X87Differential, RandomCasesMatchHardware) {
    expect_random_cases_match(GetParam(), kRandomCases);
}

std::string param_name(const ::testing::TestParamInfo<Op>& param) { return op_name(param.param); }

}  // namespace

// Test lists (and so ctest) show the operation by name, not as a byte dump; beside Op, for the
// printer to find it.
void PrintTo(Op op, std::ostream* out) { *out << op_name(op); }

namespace {

INSTANTIATE_TEST_SUITE_P(AllOperations, X87Differential, ::testing::ValuesIn(kAllOps), param_name);

// The opt-in run: a billion cases per operation unless QUADRATIC_LONG_CASES says otherwise.
class LongX87Differential : public ::testing::TestWithParam<Op> {};

TEST_P(LongX87Differential, RandomCasesMatchHardware) {
    const char* text = std::getenv("QUADRATIC_LONG_CASES");
    expect_random_cases_match(GetParam(),
                              text != nullptr ? std::strtoull(text, nullptr, 0) : 1'000'000'000u);
}

INSTANTIATE_TEST_SUITE_P(LongAllOperations, LongX87Differential, ::testing::ValuesIn(kAllOps),
                         param_name);

// Writes tests/arith/golden_vectors.inc from the hardware: run with QUADRATIC_GOLDEN_OUT=<path>
//   arith_x87_differential_test --gtest_also_run_disabled_tests --gtest_filter='*WriteGolden*'
TEST(X87Golden, DISABLED_WriteGoldenVectors) {
    const char* path = std::getenv("QUADRATIC_GOLDEN_OUT");
    ASSERT_NE(path, nullptr) << "set QUADRATIC_GOLDEN_OUT";
    std::ofstream out(path);
    out << "// Generated by X87Golden.DISABLED_WriteGoldenVectors on an x87 host: operation, "
           "control\n"
           "// word, operands, result and flags.  Do not edit.\n";
    const auto row = [&](const Case& c) {
        const Outcome o = run_hardware(c);
        char text[200];
        std::snprintf(text, sizeof text,
                      "{Op::%s, 0x%04X, {0x%04X, 0x%016llX}, {0x%04X, 0x%016llX}, {0x%04X, "
                      "0x%016llX}, 0x%02X},\n",
                      op_name(c.op), c.cw, c.a.sign_exp, static_cast<unsigned long long>(c.a.sig),
                      c.b.sign_exp, static_cast<unsigned long long>(c.b.sig), o.z.sign_exp,
                      static_cast<unsigned long long>(o.z.sig), o.flags);
        out << text;
    };
    for (const Op op : kAllOps) {
        // An even spread over the hand-picked cases, then seeded random ones.
        const std::vector<Case> picked = hand_picked_cases(op);
        const std::size_t stride = picked.size() / 150 + 1;
        for (std::size_t i = 0; i < picked.size(); i += stride) row(picked[i]);
        OperandPatterns gen(0x601DE4u + static_cast<std::uint64_t>(op));
        for (std::uint64_t i = 0; i < 100; ++i) row(random_case(op, gen, i));
    }
}

}  // namespace
}  // namespace quadratic::testing

#endif
