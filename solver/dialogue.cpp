#include "solver/dialogue.h"

#include "arith/sqrt.h"
#include "arith/unit.h"
#include "console/getch.h"
#include "console/standard_streams.h"

namespace quadratic::solver {

namespace {

constexpr arith::Float kFour{0x40800000};  // 4.0
constexpr arith::Float kTwo{0x40000000};   // 2.0

// Widens a single-precision value to double, as the argument of sqrt is passed.  The load is the
// first operation after a store, so it is where a fault of that store is reported.
arith::Double widen(arith::Unit& unit, arith::Float value) {
    arith::Double wide;
    unit.store_double(unit.load_single(value.bits), wide.bits);
    return wide;
}

}  // namespace

int main() {
    using console::cin;
    using console::cout;
    using console::endl;
    arith::Unit& unit = arith::fpu();

    // A coefficient whose extraction fails keeps +0.0.
    arith::Float gl, sr, sv, D, x1, x2;

    cout << "vvedite glavniy kooficent, credniy kooficent i svobodniy chlen" << endl;
    cin >> gl >> sr >> sv;

    // D = sr*sr - (4*gl)*sv: both products of single values are exact at 64 bits, so only the
    // difference and the store round.  No call has two of the unit's operations among its
    // arguments, whose order would be unspecified: the order of the operations decides which one
    // reports a pending fault.
    const arith::Extended b = unit.load_single(sr.bits);
    const arith::Extended b_squared = unit.multiply(b, unit.load_single(sr.bits));
    const arith::Extended four = unit.load_single(kFour.bits);
    const arith::Extended four_a = unit.multiply(four, unit.load_single(gl.bits));
    const arith::Extended four_ac = unit.multiply(four_a, unit.load_single(sv.bits));
    unit.store_single(unit.subtract(b_squared, four_ac), D.bits);

    // x1 = (root + (-sr)) / (2*gl), with the root at extended precision.
    const arith::Extended root1 = arith::sqrt(widen(unit, D).bits);
    const arith::Extended minus_b1 = unit.negate(unit.load_single(sr.bits));
    const arith::Extended sum = unit.add(root1, minus_b1);
    const arith::Extended two1 = unit.load_single(kTwo.bits);
    const arith::Extended two_a1 = unit.multiply(two1, unit.load_single(gl.bits));
    unit.store_single(unit.divide(sum, two_a1), x1.bits);

    // x2 = ((-sr) - root) / (2*gl), with a second square root: the first is not reused.
    const arith::Extended root2 = arith::sqrt(widen(unit, D).bits);
    const arith::Extended minus_b2 = unit.negate(unit.load_single(sr.bits));
    const arith::Extended difference = unit.subtract(minus_b2, root2);
    const arith::Extended two2 = unit.load_single(kTwo.bits);
    const arith::Extended two_a2 = unit.multiply(two2, unit.load_single(gl.bits));
    unit.store_single(unit.divide(difference, two_a2), x2.bits);

    // The operands of a chain of insertions are evaluated left to right, so "x1=" is inserted
    // before x1 is loaded, and a fault of the store of x2 shows after it.
    cout << "x1=" << unit.load_single(x1.bits) << endl
         << "x2=" << unit.load_single(x2.bits) << endl;
    cout << "The author of this programm is Vorsald Imta" << endl;
    cout << "To exit press any key" << endl;

    return console::getch();
}

}  // namespace quadratic::solver
