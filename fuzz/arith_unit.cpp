// Every operation of the unit model on any operands, control word and exception mask: on x86 hosts
// the result bits and the exception flags equal those of the machine's own x87 unit.  Elsewhere it
// checks that an operation is a function of its inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/x87_cases.h"

namespace {

namespace testing = quadratic::testing;

quadratic::arith::Extended take_extended(const std::uint8_t* p) {
    quadratic::arith::Extended e;
    std::memcpy(&e.sig, p, 8);
    std::memcpy(&e.sign_exp, p + 8, 2);
    return e;
}

}  // namespace

// One byte of operation, two of control word, then two ten-byte operands (a load takes its source
// bits from the first operand's significand).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 23) return 0;
    testing::Case c{};
    c.op = static_cast<testing::Op>(data[0] % testing::kOpCount);
    std::uint16_t cw;
    std::memcpy(&cw, data + 1, 2);
    // The machine traps an unmasked exception at its next instruction: all exceptions stay masked
    // (the fault path has tests of its own).  Every precision and rounding field, the reserved
    // precision 01 included.
    c.cw = static_cast<std::uint16_t>((cw & 0x0F00) | 0x7F);
    c.a = take_extended(data + 3);
    c.b = take_extended(data + 13);
    static quadratic::arith::Unit unit;
    const testing::Outcome model = testing::run_model(unit, c);
    if (!(model == testing::run_model(unit, c))) std::abort();
#if defined(QUADRATIC_HAVE_X87)
    if (!(model == testing::run_hardware(c))) {
        std::fprintf(stderr, "%s\n", testing::describe(c, testing::run_hardware(c), model).c_str());
        std::abort();
    }
#endif
    return 0;
}
