// When trapped faults are reported, what a faulting operation delivers, and the control-word
// routines of the run-time library.
#include <gtest/gtest.h>

#include <vector>

#include "arith/environment.h"
#include "arith/unit.h"

namespace quadratic::arith {
namespace {

// Extended::make takes the sign, the biased exponent and the significand with its explicit integer
// bit. The bias is 0x3FFF, so 0x3FFF with the integer bit alone is 1.0 and 0x4000 is 2.0; 0x7FFE
// with all 64 significand bits set is the greatest finite value.
constexpr Extended kOne = Extended::make(false, 0x3FFF, kIntegerBit);
constexpr Extended kTwo = Extended::make(false, 0x4000, kIntegerBit);
constexpr Extended kZero = Extended::make(false, 0, 0);
constexpr Extended kLargest = Extended::make(false, 0x7FFE, ~0ull);
constexpr std::uint32_t kSingleOne = 0x3F800000;
// The exponent is all ones, the quiet bit is clear and the fraction is not zero, so merely loading
// this pattern is an invalid operation.
constexpr std::uint32_t kSingleSignallingNaN = 0x7F800001;

// The handler is given nothing but the fault, so it records into a variable outside the fixtures.
// The vector outlives a test, which is why both fixtures empty it in SetUp.
std::vector<Fault> reported;
void record(Fault f) { reported.push_back(f); }

// The unit under the start-up control word, with a handler that records instead of ending.
class FaultTiming : public ::testing::Test {
protected:
    void SetUp() override {
        reported.clear();
        // This word traps invalid operation, zero divide and overflow and masks denormal,
        // underflow and precision. Tests that don't set a word of their own depend on that split.
        unit.set_control_word(static_cast<std::uint16_t>(_default87));
        unit.set_fault_handler(record);
    }
    Unit unit;
};

TEST_F(FaultTiming, ZeroDivideIsReportedWhenTheNextOperationStartsNotBefore) {
    const Extended z = unit.divide(kOne, kZero);
    EXPECT_EQ(z, kOne) << "a faulting register operation returns its first operand";
    EXPECT_TRUE(unit.fault_pending());
    EXPECT_TRUE(reported.empty());

    // Control-word operations leave the fault pending.
    (void)unit.control_word();
    unit.set_control_word(unit.control_word());
    (void)unit.flags();
    EXPECT_TRUE(reported.empty());

    (void)unit.load_extended(kTwo);
    // The load is itself harmless; it reports because it is the first arithmetic-unit operation to
    // start since the divide.
    EXPECT_EQ(reported, std::vector<Fault>{Fault::zero_divide});
    EXPECT_FALSE(unit.fault_pending());
    EXPECT_EQ(unit.flags(), kZeroDivide) << "the sticky flag stays after the report";

    (void)unit.add(kOne, kOne);
    EXPECT_EQ(reported.size(), 1u) << "a fault is reported once";
}

// Each call of fault_then leaves an invalid operation pending from 0/0 and then runs one operation
// whose own operands raise no trapped fault. Comparing the whole vector therefore checks both that
// the old fault is reported and that nothing is added to it.
TEST_F(FaultTiming, EveryKindOfOperationReportsAPendingFault) {
    const auto fault_then = [&](auto&& next) {
        reported.clear();
        (void)unit.divide(kZero, kZero);  // invalid
        next();
        return reported == std::vector<Fault>{Fault::invalid_operation};
    };
    std::uint32_t single = 0;
    std::uint64_t dbl = 0;
    EXPECT_TRUE(fault_then([&] { (void)unit.load_single(kSingleOne); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.load_double(0); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.load_int(7); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.load_extended(kOne); }));
    EXPECT_TRUE(fault_then([&] { unit.store_single(kOne, single); }));
    EXPECT_TRUE(fault_then([&] { unit.store_double(kOne, dbl); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.subtract(kOne, kOne); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.multiply(kOne, kOne); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.square_root(kOne); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.negate(kOne); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.compare(kOne, kOne); }));
    EXPECT_TRUE(fault_then([&] { (void)unit.divide(kOne, kTwo); }));
}

// The destinations start with recognisable patterns so that a partial or rounded write would show.
// The greatest extended value is far beyond both single and double range, so both stores overflow.
TEST_F(FaultTiming, FaultingStoreLeavesItsDestinationAndReportsAtTheNextLoad) {
    std::uint32_t destination = 0x12345678;
    unit.store_single(kLargest, destination);
    EXPECT_EQ(destination, 0x12345678u);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(unit.flags(), kOverflow | kInexact);

    // The load that follows reports the first overflow, so the double store below starts with
    // nothing pending.
    std::uint64_t dbl = 0x0123456789ABCDEFu;
    (void)unit.load_single(kSingleOne);
    EXPECT_EQ(reported, std::vector<Fault>{Fault::overflow});
    unit.store_double(kLargest, dbl);
    EXPECT_EQ(dbl, 0x0123456789ABCDEFu);

    // A store that does not fault writes, masked exceptions notwithstanding.
    unit.clear_flags();
    // The value is 1 + 2^-63, which a single cannot hold, so it rounds to 1.0 and raises only the
    // masked precision exception. The flags were cleared just before; otherwise the overflow flag
    // and the pending fault of the double store would still be there.
    unit.store_single(Extended::make(false, 0x3FFF, kIntegerBit | 1), destination);
    EXPECT_EQ(destination, kSingleOne);
    EXPECT_EQ(unit.flags(), kInexact);
}

// An operation can raise several exceptions but leaves one fault to report. Each block makes one
// faulting operation, lets an exact load_int report it, and empties the vector before the next
// block.
TEST_F(FaultTiming, SeveralUnmaskedExceptionsReportTheFirstInPriorityOrder) {
    unit.set_control_word(0x1300);                      // everything unmasked
    (void)unit.add(Extended::make(false, 0, 1), kOne);  // denormal operand, then precision
    (void)unit.load_int(0);
    EXPECT_EQ(reported, std::vector<Fault>{Fault::denormal_operand});

    reported.clear();
    (void)unit.multiply(kLargest, kLargest);  // overflow and precision
    (void)unit.load_int(0);
    EXPECT_EQ(reported, std::vector<Fault>{Fault::overflow});

    reported.clear();
    (void)unit.load_single(kSingleSignallingNaN);
    (void)unit.load_int(0);
    EXPECT_EQ(reported, std::vector<Fault>{Fault::invalid_operation});
}

TEST_F(FaultTiming, MaskedExceptionsOnlySetFlags) {
    const Extended tiny = Extended::make(false, 1, kIntegerBit);
    // The factor is (1 + 2^-63) / 2, so the exact significand is 0x4000000000000000 and a half.
    // The tie goes to the even neighbour, which drops the half: the result is both tiny and
    // inexact, and masked underflow needs both to set its flag.
    const Extended z = unit.multiply(tiny, Extended::make(false, 0x3FFE, kIntegerBit | 1));
    EXPECT_EQ(z, Extended::make(false, 0, 0x4000000000000000u)) << "halved, rounded to even";
    EXPECT_EQ(unit.flags(), kUnderflow | kInexact);
    (void)unit.add(z, z);
    EXPECT_TRUE(reported.empty());
    // z is a denormal, so adding it to itself sets the denormal flag. The sum is exact; the other
    // two flags are left from the multiply because flags are sticky.
    EXPECT_EQ(unit.flags(), kUnderflow | kInexact | kDenormal);
}

TEST_F(FaultTiming, UnmaskedUnderflowIsRaisedForAnExactTinyResult) {
    // The exception flags and the mask bits share their positions, so clearing kUnderflow in the
    // control word unmasks that exception.
    unit.set_control_word(static_cast<std::uint16_t>(_default87 & ~kUnderflow));
    const Extended tiny = Extended::make(false, 1, kIntegerBit);
    // Halving the smallest normal number gives an exactly representable denormal. With underflow
    // masked this would set no underflow flag; unmasked, tininess alone is enough. The multiply
    // then returns its first operand, and kInexact stays clear.
    const Extended z = unit.multiply(tiny, Extended::make(false, 0x3FFE, kIntegerBit));
    EXPECT_EQ(z, tiny) << "no result delivered";
    EXPECT_EQ(unit.flags(), kUnderflow);
    (void)unit.load_int(1);
    EXPECT_EQ(reported, std::vector<Fault>{Fault::underflow});
}

TEST_F(FaultTiming, ClearFlagsDiscardsThePendingFault) {
    (void)unit.divide(kOne, kZero);
    unit.clear_flags();
    EXPECT_FALSE(unit.fault_pending());
    (void)unit.add(kOne, kOne);
    EXPECT_TRUE(reported.empty());
}

TEST_F(FaultTiming, WithoutAHandlerAPendingFaultIsDroppedWhenReported) {
    unit.set_fault_handler(nullptr);
    (void)unit.divide(kOne, kZero);
    // Dropping the fault must not disturb the operation that would have reported it: 1 + 1 still
    // gives 2.
    EXPECT_EQ(unit.add(kOne, kOne), kTwo);
    EXPECT_FALSE(unit.fault_pending());
}

// These tests work on the unit that fpu() returns, which is shared with other code in the process,
// rather than on a unit of their own. TearDown therefore removes the recording handler and
// initialises the unit again, so that no fault or control word reaches a later test.
class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        reported.clear();
        fpu().set_fault_handler(record);
    }
    void TearDown() override {
        fpu().set_fault_handler(nullptr);
        fpu().init();
    }
};

TEST_F(Environment, FpresetClearsEverythingAndLoadsTheDefaultControlWord) {
    // Sets up something for the reset to clear: with all exceptions masked the add leaves sticky
    // flags, and the divide under control word 0 then leaves a pending fault.
    fpu().set_control_word(0x0C7F);
    (void)fpu().add(Extended::make(false, 0, 1), kOne);
    fpu().set_control_word(0);
    (void)fpu().divide(kOne, kZero);
    ASSERT_TRUE(fpu().fault_pending());

    _fpreset();
    EXPECT_EQ(fpu().control_word(), 0x1332);
    EXPECT_EQ(fpu().flags(), 0);
    EXPECT_FALSE(fpu().fault_pending());
    (void)fpu().load_int(1);
    EXPECT_TRUE(reported.empty());
}

TEST_F(Environment, Control87ReplacesExactlyTheMaskedBitsAndReturnsTheResult) {
    _fpreset();
    EXPECT_EQ(_control87(0, 0), 0x1332u) << "mask 0 reads";
    EXPECT_EQ(fpu().control_word(), 0x1332);

    // The new word is (old & ~mask) | (value & mask). Here 0x1332 gains the rounding bits 0x0C00
    // and becomes 0x1F32; next, 0xFFFF under kInvalid sets bit 0 alone, giving 0x1F33; clearing
    // the precision bits 0x0300 gives 0x1C33. Each call starts from the word the last one left.
    EXPECT_EQ(_control87(0x0C00, kRoundingControlMask), 0x1F32u);
    EXPECT_EQ(_control87(0xFFFF, kInvalid), 0x1F33u);
    EXPECT_EQ(_control87(0x0000, kPrecisionControlMask), 0x1C33u);
    EXPECT_EQ(_control87(0x037F, 0x1FFF), 0x037Fu);
    EXPECT_EQ(fpu().control_word(), 0x037F);
}

TEST_F(Environment, Control87NeverReportsAPendingFault) {
    _fpreset();
    (void)fpu().divide(kOne, kZero);
    (void)_control87(0, 0);
    (void)_control87(0x3F, 0x3F);
    EXPECT_TRUE(reported.empty());
    // Masking all exceptions after the divide does not withdraw its fault; whether it traps was
    // settled when the divide ran.
    EXPECT_TRUE(fpu().fault_pending());
    (void)fpu().load_int(2);
    EXPECT_EQ(reported, std::vector<Fault>{Fault::zero_divide});
}

TEST_F(Environment, DefaultControlWordTrapsWhatTheDialogueCanHit) {
    _fpreset();
    // Runs one operation, then an exact load to bring out its fault. Returns the first reported
    // fault as a number, or -1 when none was reported.
    const auto fault_of = [](auto&& op) {
        reported.clear();
        op();
        (void)fpu().load_int(0);
        return reported.empty() ? -1 : static_cast<int>(reported.front());
    };
    std::uint32_t d = 0;
    EXPECT_EQ(fault_of([] { (void)fpu().divide(kZero, kZero); }),
              static_cast<int>(Fault::invalid_operation));
    EXPECT_EQ(fault_of([] { (void)fpu().divide(kTwo, kZero); }),
              static_cast<int>(Fault::zero_divide));
    // Exponent 0x407F is 2^128, just past the greatest single. Further down, 0x3F00 is 2^-255,
    // below half the smallest single denormal, so it is stored as zero; the last case divides 1 by
    // 3, which is merely inexact.
    EXPECT_EQ(fault_of([&] { fpu().store_single(Extended::make(false, 0x407F, kIntegerBit), d); }),
              static_cast<int>(Fault::overflow));
    // Underflow, precision and denormal operands pass silently.
    EXPECT_EQ(fault_of([&] { fpu().store_single(Extended::make(false, 0x3F00, kIntegerBit), d); }),
              -1);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(fault_of([] {
                  (void)fpu().divide(kOne, Extended::make(false, 0x4000, 0xC000000000000000u));
              }),
              -1);
}

}  // namespace
}  // namespace quadratic::arith
