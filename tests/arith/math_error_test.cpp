// The square root's domain check and the math-error report, over a scripted platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arith/environment.h"
#include "arith/math_error.h"
#include "arith/sqrt.h"
#include "arith/unit.h"
#include "tests/support/fake_platform.h"

namespace quadratic::arith {
namespace {

using testing::fake;

// Resets the process-wide state that a math-error report touches: the scripted platform, the
// shared unit, the handler slot and errno_value. The slot must be restored because one test puts
// its own handler there, and the reports are observed as writes to file 2, standard error.
class MathError : public ::testing::Test {
protected:
    void SetUp() override {
        testing::reset_fake();
        _fpreset();
        _pmatherr = _matherr;
        errno_value = 0;
    }
    std::vector<std::string>& error_writes() { return fake().files[2].writes; }
};

// One row for the default handler: the error type, then the text, errno value and result expected
// of the report.
struct TypeCase {
    int type;
    const char* line;  // nullptr: the default handler writes none
    int errno_after;
    std::uint64_t result;
};

TEST_F(MathError, DefaultHandlerDecidesEachTypeAsTheTableSays) {
    // An arbitrary proposed result, unlike zero, so that a result passed through can be told from
    // one the handler replaced.
    constexpr std::uint64_t kProposed = 0x4045000000000000;  // 42.0
    const TypeCase cases[] = {
        {kMathDomain, "f: DOMAIN error", 33, kProposed},
        {kMathSing, "f: SING error", 34, kProposed},
        {kMathOverflow, "f: OVERFLOW error", 34, kProposed},
        {kMathUnderflow, nullptr, 0, 0},  // replaced by +0.0
        {kMathTotalLoss, nullptr, 0, kProposed},
        {kMathPartialLoss, "f: PLOSS error", 33, kProposed},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        error_writes().clear();
        // Cleared for each row, since a type that leaves errno_value alone would otherwise show
        // the value of the row before.
        errno_value = 0;
        const std::uint64_t arg = 0x3FF0000000000000;
        EXPECT_EQ(matherr_report(c.type, "f", &arg, nullptr, kProposed), c.result);
        EXPECT_EQ(errno_value, c.errno_after);
        if (c.line != nullptr)
            EXPECT_EQ(error_writes(), (std::vector<std::string>{"\r\n", c.line, "\r\n"}));
        else
            EXPECT_TRUE(error_writes().empty());
    }
}

MathErrorRecord seen;
int handle_everything(MathErrorRecord* record) {
    // The copy is taken before retval is overwritten, so the test can see the result that was
    // proposed.
    seen = *record;
    record->retval = 0x7FF0000000000000;  // +infinity
    return 1;
}

// A handler that returns nonzero has dealt with the error: its retval becomes the result, and
// neither the message nor errno_value follows. The infinity returned here differs from the
// proposed NaN, which proves the replacement.
TEST_F(MathError, HandlerInTheSlotSeesTheRecordAndMayReplaceTheResult) {
    _pmatherr = handle_everything;
    const std::uint64_t arg1 = 0xBFF0000000000000, arg2 = 0x4000000000000000;
    EXPECT_EQ(matherr_report(kMathDomain, "pow", &arg1, &arg2, 0x7FF8000000000000),
              0x7FF0000000000000u);
    EXPECT_EQ(seen.type, kMathDomain);
    EXPECT_STREQ(seen.name, "pow");
    EXPECT_EQ(seen.arg1, arg1);
    EXPECT_EQ(seen.arg2, arg2);
    EXPECT_EQ(seen.retval, 0x7FF8000000000000u);
    EXPECT_TRUE(error_writes().empty());
    EXPECT_EQ(errno_value, 0);

    // Arguments not given reach the handler as 0.0.
    matherr_report(kMathSing, "log", nullptr, nullptr, 0);
    // The first call left -1.0 and 2.0 in seen, so zeros here can only come from the second
    // report.
    EXPECT_EQ(seen.arg1, 0u);
    EXPECT_EQ(seen.arg2, 0u);
}

struct RootCase {
    const char* name;
    std::uint64_t argument;
    Extended root;
    int reports;
};

// The sign alone does not decide the domain. -2^-1074 comes back unchanged without a report, while
// -2^-1026 is a domain error; minus zero keeps its sign, and a negative NaN is reported where a
// positive one passes.
TEST_F(MathError, SquareRootChecksItsOwnDomain) {
    // Widening a double moves its fraction up 11 bits and adds the integer bit: 0x8002000000000
    // becomes 0x4001000000000000, then 0xC001000000000000.
    const Extended domain_nan =
        Extended::make(false, 0x7FFF, 0xC001000000000000);  // 0x7FF8002000000000
    const RootCase cases[] = {
        {"four", 0x4010000000000000, Extended::make(false, 0x4000, 0x8000000000000000), 0},
        {"plus zero", 0x0000000000000000, Extended::make(false, 0, 0), 0},
        {"minus zero", 0x8000000000000000, Extended::make(true, 0, 0), 0},
        {"tiniest negative subnormal", 0x8000000000000001,
         Extended::make(true, 0x3BCD, 0x8000000000000000), 0},
        {"minus one", 0xBFF0000000000000, domain_nan, 1},
        {"negative subnormal above the test", 0x8001000000000000, domain_nan, 1},
        {"minus infinity", 0xFFF0000000000000, domain_nan, 1},
        {"negative NaN", 0xFFF8000000000000, domain_nan, 1},
        {"plus infinity", 0x7FF0000000000000, Extended::make(false, 0x7FFF, 0x8000000000000000), 0},
        {"positive quiet NaN", 0x7FF8000000000001,
         Extended::make(false, 0x7FFF, 0xC000000000000800), 0},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        error_writes().clear();
        errno_value = 0;
        EXPECT_EQ(sqrt(c.argument), c.root);
        // A report is three writes, a line break, the text and a line break, so the text is at
        // index 1.
        EXPECT_EQ(error_writes().size(), c.reports ? 3u : 0u);
        if (c.reports) {
            EXPECT_EQ(error_writes()[1], "sqrt: DOMAIN error");
            EXPECT_EQ(errno_value, kDomainError);
        }
        // Invalid operation is unmasked under the default word, so a fault left behind by a root
        // would surface at the next, unrelated operation.
        EXPECT_FALSE(fpu().fault_pending());
    }
}

// Two ways for the message to fail: the stream accepts no bytes, then it does not exist. The root
// must be the same NaN both times, so the result does not depend on the message getting out.
TEST_F(MathError, ReportToAnUnwritableStandardErrorIsLostSilently) {
    fake().files[2].write_budget = 0;
    EXPECT_EQ(sqrt(0xBFF0000000000000), Extended::make(false, 0x7FFF, 0xC001000000000000));
    fake().files[2].exists = false;
    EXPECT_EQ(sqrt(0xBFF0000000000000), Extended::make(false, 0x7FFF, 0xC001000000000000));
    EXPECT_TRUE(error_writes().empty());
}

}  // namespace
}  // namespace quadratic::arith
