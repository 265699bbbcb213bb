// The number reader's step V * 10 + digit against the multiply and the add it stands for: the same
// bits, sticky flags, pending faults and reports under every control word, from a seeded sample of
// values around the places where its shortcut begins and ends.
#include <gtest/gtest.h>

#include <vector>

#include "arith/unit.h"
#include "tests/support/seed.h"
#include "tests/support/splitmix.h"

namespace quadratic::arith {
namespace {

constexpr Extended kTen = Extended::make(false, 0x4002, 0xA000000000000000u);

std::vector<Fault>* reports = nullptr;
void record(Fault f) { reports->push_back(f); }

Extended digit_value(int digit) {
    Unit unit;
    return unit.load_int(digit);
}

// Two units with the same control word and fault handler, and, when asked, the same unmasked
// zero divide left pending by an earlier operation.
void prepare(Unit& first, Unit& second, std::uint16_t control, bool pending_before) {
    for (Unit* u : {&first, &second}) {
        u->set_control_word(control);
        u->set_fault_handler(record);
        if (pending_before) {
            u->set_control_word(static_cast<std::uint16_t>(control & ~kZeroDivide));
            u->divide(kTen, Extended{});
            u->set_control_word(control);
        }
    }
}

// A run of digits in one call against its steps one after the other, each a multiply and an add,
// on two units prepared alike: the same bits, flags, pending fault and reports.
::testing::AssertionResult run_matches_steps(Extended v, const std::vector<std::uint8_t>& digits,
                                             std::uint16_t control, bool pending_before) {
    std::vector<Fault> run_reports, step_reports;
    Unit run, steps;
    prepare(run, steps, control, pending_before);
    reports = &run_reports;
    const Extended a = run.times_ten_plus(v, digits.data(), digits.size());
    reports = &step_reports;
    Extended b = v;
    for (const std::uint8_t d : digits)
        b = steps.add(steps.multiply(b, kTen), digit_value(d & 0x0F));
    if (a == b && run.flags() == steps.flags() && run.fault_pending() == steps.fault_pending() &&
        run_reports == step_reports)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << "v " << v.sign_exp << ":" << v.sig << ", " << std::dec << digits.size()
           << " digits, control " << std::hex << control
           << (pending_before ? " with a fault pending" : "") << ": " << a.sign_exp << ":" << a.sig
           << " flags " << run.flags() << " beside " << b.sign_exp << ":" << b.sig << " flags "
           << steps.flags() << std::dec;
}

TEST(TimesTenPlus, MatchesTheMultiplyAndTheAddItStandsFor) {
    const std::uint64_t seed = testing::test_seed(0x7E57A11u);
    testing::SplitMix64 gen(seed);
    const std::uint16_t controls[] = {0x1332, 0x037F, 0x133F, 0x1312, 0x0F7F, 0x077F,
                                      0x0B7F, 0x027F, 0x007F, 0x017F, 0x1300, 0x1320};
    // Exponents around 2^63 and 2^64 (where the shortcut starts), the top of the range, the
    // denormals and the unsupported encodings; significands with the bits near the rounding
    // places set, cleared or random.
    const std::uint16_t exponents[] = {0x0000, 0x0001, 0x3FFF, 0x403C, 0x403D, 0x403E, 0x403F,
                                       0x4040, 0x4041, 0x4042, 0x4043, 0x4100, 0x6000, 0x7FEF,
                                       0x7FF0, 0x7FFB, 0x7FFC, 0x7FFE, 0x7FFF};
    for (int i = 0; i < 300'000; ++i) {
        std::uint64_t sig = gen.next();
        switch (gen.below(5)) {
            case 0: sig |= 0xF; break;
            case 1: sig &= ~0xFull; break;
            case 2: sig = (sig & ~0xFull) | gen.below(16); break;
            case 3: sig = ~0ull - gen.below(16); break;
            default: break;
        }
        if (gen.below(16) != 0) sig |= kIntegerBit;
        std::uint16_t exp = exponents[gen.below(sizeof exponents / sizeof exponents[0])];
        if (gen.below(4) == 0) exp = static_cast<std::uint16_t>(0x403C + gen.below(80));
        const bool sign = gen.below(8) == 0;
        const Extended v = Extended::make(sign, exp, sig);
        const int digit = static_cast<int>(gen.below(10));
        const std::uint16_t control = controls[gen.below(sizeof controls / sizeof controls[0])];
        const bool pending_before = gen.below(8) == 0;

        std::vector<Fault> fused_reports, plain_reports;
        Unit fused, plain;
        prepare(fused, plain, control, pending_before);
        reports = &fused_reports;
        const Extended a = fused.times_ten_plus(v, digit);
        reports = &plain_reports;
        const Extended product = plain.multiply(v, kTen);
        const Extended b = plain.add(product, digit_value(digit));

        ASSERT_TRUE(a == b && fused.flags() == plain.flags() &&
                    fused.fault_pending() == plain.fault_pending() &&
                    fused_reports == plain_reports)
            << std::hex << "v " << v.sign_exp << ":" << v.sig << " digit " << digit << " control "
            << control << (pending_before ? " with a fault pending" : "") << ": " << a.sign_exp
            << ":" << a.sig << " flags " << fused.flags() << " beside " << b.sign_exp << ":"
            << b.sig << " flags " << plain.flags() << "; seed " << seed;
    }
}

// A run of digits in one call: each step as its multiply and add, on values from just below the
// whole-number limit of 64 bits (where the unit's shortcut begins) to the top of the range, with
// runs long enough to meet the range's end, and with the digits as values or as characters.
TEST(TimesTenPlus, ARunOfDigitsMatchesItsStepsOneAfterTheOther) {
    const std::uint64_t seed = testing::test_seed(0x7E57A12u);
    testing::SplitMix64 gen(seed);
    const std::uint16_t controls[] = {0x1332, 0x037F, 0x133F, 0x1312, 0x0F7F, 0x027F, 0x1320};
    for (int i = 0; i < 20'000; ++i) {
        const std::uint16_t exp = gen.below(4) == 0
                                      ? static_cast<std::uint16_t>(0x7F00 + gen.below(0xFF))
                                      : static_cast<std::uint16_t>(0x403A + gen.below(12));
        const Extended v{exp, gen.next() | kIntegerBit};
        std::vector<std::uint8_t> digits(1 + gen.below(gen.below(4) == 0 ? 300 : 40));
        const bool as_text = gen.below(2) == 0;
        for (std::uint8_t& d : digits) {
            d = static_cast<std::uint8_t>(gen.below(10));
            if (gen.below(8) == 0) d = gen.below(2) == 0 ? 0 : 9;
            if (as_text) d = static_cast<std::uint8_t>(d + '0');
        }
        const std::uint16_t control = controls[gen.below(sizeof controls / sizeof controls[0])];
        const bool pending_before = gen.below(8) == 0;

        ASSERT_TRUE(run_matches_steps(v, digits, control, pending_before))
            << "seed " << seed << ", case " << i;
    }
}

// Long runs past the place where a digit can change V only through the inexact flag: values
// whose products stay exact for a while (few significant bits) and runs of zeros, so that the
// first inexact step falls anywhere in the run, at the top of the range too.
TEST(TimesTenPlus, LongRunsMatchTheirStepsOneAfterTheOther) {
    const std::uint64_t seed = testing::test_seed(0x7E57A13u);
    testing::SplitMix64 gen(seed);
    const std::uint16_t controls[] = {0x1332, 0x037F, 0x0F7F, 0x1320};
    for (int i = 0; i < 400; ++i) {
        // From the whole numbers from 2^59 on (where the reader hands over V) to the top.
        const std::uint16_t exp = gen.below(4) == 0
                                      ? static_cast<std::uint16_t>(0x7A00 + gen.below(0x400))
                                      : static_cast<std::uint16_t>(0x403A + gen.below(12));
        std::uint64_t sig = gen.next() | kIntegerBit;
        if (gen.below(2) == 0) sig &= ~0ull << (40 + gen.below(24));  // few significant bits
        if (exp < 0x403E && gen.below(4) != 0) sig &= ~0ull << (0x403E - exp);  // a whole number
        const Extended v{exp, sig};
        std::vector<std::uint8_t> digits(1 + gen.below(6000), '0');
        const std::size_t zeros = gen.below(2) == 0 ? gen.below(digits.size()) : digits.size();
        for (std::size_t k = zeros; k < digits.size(); ++k)
            digits[k] = static_cast<std::uint8_t>('0' + gen.below(10));
        const std::uint16_t control = controls[gen.below(sizeof controls / sizeof controls[0])];

        ASSERT_TRUE(run_matches_steps(v, digits, control, false))
            << "the first " << zeros << " digits zeros; seed " << seed << ", case " << i;
    }
}

}  // namespace
}  // namespace quadratic::arith
