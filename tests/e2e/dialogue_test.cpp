// The whole program, run without a console: the bytes on standard output and error, and the status.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/dialogue_texts.h"
#include "tests/support/run_program.h"

namespace quadratic {
namespace {

using testing::Output;
using testing::run_program;

using testing::kDomainReport;
using testing::kPrompt;
using testing::kTail;

// Statuses as Windows gives them; POSIX keeps the low byte.
constexpr std::uint32_t kNoConsole = 0xFFFFFFFF;
// Low byte 0x90, so POSIX sees 144. The low bytes of the three fault statuses differ from one
// another and from 255, so the kinds of fault stay distinguishable there.
constexpr std::uint32_t kInvalid = 0xC0000090;
constexpr std::uint32_t kZeroDivide = 0xC000008E;
constexpr std::uint32_t kOverflow = 0xC0000091;

// The roots come as text, not numbers, so a case also pins digits, sign and exponent form. Line
// ends are CR LF.
std::string roots(const std::string& x1, const std::string& x2) {
    return kPrompt + "x1=" + x1 + "\r\nx2=" + x2 + "\r\n" + kTail;
}
// Expected on standard error; standard output then stops where the fault struck, without kTail.
std::string fault(const char* what) { return testing::fault_report(what); }

struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    // The full 32 bits; the test body does the cut to the low byte.
    std::uint32_t status;
};

// Test lists (and so ctest) show a case by its name, not as a byte dump.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Dialogue : public ::testing::TestWithParam<Case> {};

TEST_P(Dialogue, WritesExactlyTheseBytesAndEndsWithThisStatus) {
    const Case& c = GetParam();
    const testing::RunResult r = run_program(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // A fault too must end in an exit status, not in death by a signal.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, static_cast<int>(c.status & 0xFF));
    // Where the runner supplies all 32 bits, they are compared as well, since the low byte alone
    // would miss a wrong upper part.
    if (r.full_status) {
        EXPECT_EQ(*r.full_status, c.status) << std::hex << *r.full_status;
    }
}

// With 2 4 -6 the discriminant is 16 + 48 = 64, so the roots are (-4 ± 8) / 4. Coefficients that
// are not read count as zero: "1,5 2 3" gives 1 0 0, and Ctrl+Z leaves 1 2 0. That literal is
// split because \x1A3 would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Roots, Dialogue,
    ::testing::Values(
        Case{"TwoIntegerRoots", "1 -3 2\n", roots("2", "1"), "", kNoConsole},
        Case{"DiscriminantSixtyFour", "2 4 -6\n", roots("1", "-3"), "", kNoConsole},
        Case{"DoubleRoot", "1 2 1\n", roots("-1", "-1"), "", kNoConsole},
        Case{"SixSignificantDigits", "1 0 -2\n", roots("1.41421", "-1.41421"), "", kNoConsole},
        Case{"NegativeZeroPrintsWithoutSign", "1 0 0\n", roots("0", "0"), "", kNoConsole},
        Case{"OneNumberPerLine", "1\n2\n1\n", roots("-1", "-1"), "", kNoConsole},
        Case{"TwoOnOneLineThenOne", "1 2\n1\n", roots("-1", "-1"), "", kNoConsole},
        Case{"CrLfLineEnds", "1\r\n-3\r\n2\r\n", roots("2", "1"), "", kNoConsole},
        Case{"NumberAfter510Blanks", std::string(510, ' ') + "1 -3 2", roots("2", "1"), "",
             kNoConsole},
        Case{"TinyFirstCoefficient", "1e-30 1 0\n", roots("0", "-1e+30"), "", kNoConsole},
        Case{"CommaStopsTheFirstNumber", "1,5 2 3\n", roots("0", "0"), "", kNoConsole},
        Case{"CtrlZEndsTheInput",
             "1 2\x1A"
             "3\n",
             roots("0", "-2"), "", kNoConsole}),
    [](const auto& test) { return std::string(test.param.name); });

// 1 1 1 gives 1 - 4 = -3, reported once per root. With 1e19 the result, -3e38, fits a float
// although 4ac = 4e38 does not. With 1e-30 it is -3e-60, which rounds to -0: no report, and both
// roots are -b / 2a = -0.5.
INSTANTIATE_TEST_SUITE_P(
    SquareRootReports, Dialogue,
    ::testing::Values(Case{"NegativeDiscriminant", "1 1 1\n", roots("+NAN", "+NAN"),
                           kDomainReport + kDomainReport, kNoConsole},
                      Case{"NegativeDiscriminantOfHugeCoefficients", "1e19 1e19 1e19\n",
                           roots("+NAN", "+NAN"), kDomainReport + kDomainReport, kNoConsole},
                      Case{"DiscriminantRoundingToNegativeZero", "1e-30 1e-30 1e-30\n",
                           roots("-0.5", "-0.5"), "", kNoConsole}),
    [](const auto& test) { return std::string(test.param.name); });

// With a = 0 the numerator decides: 0 3 5 gives (-3 + 3) / 0, invalid, while 0 -2 7 gives 4 / 0, a
// zero divide. The square of 0.1 is inexact, so its root does not cancel b. 2e19 squared is 4e38,
// beyond a float. In the label case x2 is about -1e40, and the fault comes before x1's number is
// written. Text written before a fault must still arrive.
INSTANTIATE_TEST_SUITE_P(
    Faults, Dialogue,
    ::testing::Values(
        Case{"AllZeroIsInvalid", "0 0 0\n", kPrompt, fault("invalid operation"), kInvalid},
        Case{"ExactSquareOverZeroIsInvalid", "0 3 5\n", kPrompt, fault("invalid operation"),
             kInvalid},
        Case{"InexactSquareOverZeroDividesByZero", "0 0.1 5\n", kPrompt, fault("zero divide"),
             kZeroDivide},
        Case{"NegativeMiddleOverZeroDividesByZero", "0 -2 7\n", kPrompt, fault("zero divide"),
             kZeroDivide},
        Case{"HugeDiscriminantOverflows", "1 2e19 0\n", kPrompt, fault("overflow"), kOverflow},
        Case{"SecondRootOverflowsAfterTheLabel", "1e-30 1e10 0\n",
             kPrompt + "x1=", fault("overflow"), kOverflow},
        Case{"EmptyInputIsAllZero", "", kPrompt, fault("invalid operation"), kInvalid},
        Case{"LettersAreAllZero", "abc\n", kPrompt, fault("invalid operation"), kInvalid}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DialogueFrame, CommandLineArgumentsChangeNothing) {
    const testing::RunResult r = run_program("1 -3 2\n", Output::file, {"--help", "*", "x y"});
    EXPECT_EQ(r.out, roots("2", "1"));
    // The low byte of kNoConsole.
    EXPECT_EQ(r.status, 255);
    if (r.full_status) {
        EXPECT_EQ(*r.full_status, kNoConsole);
    }
}

// 1 1 1 is used because its two reports on standard error show that the program got past the lost
// prompt to both square roots.
TEST(DialogueFrame, UnwritableStandardOutputIsSilentAndTheDialogueRunsToItsEnd) {
    for (const Output output : {Output::closed, Output::full_device, Output::broken_pipe}) {
        const testing::RunResult r = run_program("1 1 1\n", output);
        EXPECT_EQ(r.signal, 0) << static_cast<int>(output);
        EXPECT_EQ(r.status, 255) << static_cast<int>(output);
        EXPECT_EQ(r.err, kDomainReport + kDomainReport) << static_cast<int>(output);
    }
}

TEST(DialogueFrame, ClosedStandardErrorLosesTheReportSilently) {
    // The last argument closes standard error; the input is one that has reports to lose.
    const testing::RunResult r = run_program("1 1 1\n", Output::file, {}, true);
    EXPECT_EQ(r.out, roots("+NAN", "+NAN"));
    EXPECT_EQ(r.status, 255);
}

}  // namespace
}  // namespace quadratic
