// The model against results recorded from an x87 unit (golden_vectors.inc, written by
// X87Golden.DISABLED_WriteGoldenVectors): the check for hosts without one.
#include <gtest/gtest.h>

#include "tests/support/x87_cases.h"

namespace quadratic::testing {
namespace {

struct GoldenRow {
    Op op;
    std::uint16_t cw;
    arith::Extended a;
    arith::Extended b;
    arith::Extended z;
    std::uint16_t flags;
};

constexpr GoldenRow kGolden[] = {
#include "tests/arith/golden_vectors.inc"
};

TEST(GoldenVectors, ModelReproducesEveryRecordedResultAndFlags) {
    arith::Unit unit;
    int mismatches = 0;
    int per_op[kOpCount] = {};
    for (const GoldenRow& row : kGolden) {
        const Case c{row.op, row.cw, row.a, row.b};
        const Outcome expected{row.z, row.flags};
        const Outcome actual = run_model(unit, c);
        ++per_op[static_cast<int>(row.op)];
        if (expected != actual && ++mismatches <= 20)
            ADD_FAILURE() << describe(c, expected, actual);
    }
    EXPECT_EQ(mismatches, 0);
    for (const OpInfo& op : kOps) {
        EXPECT_GE(per_op[static_cast<int>(op.op)], 100) << "too few rows for " << op.name;
    }
}

}  // namespace
}  // namespace quadratic::testing
