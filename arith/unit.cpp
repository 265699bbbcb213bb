#include "arith/unit.h"

namespace quadratic::arith {

Unit& fpu() {
    static Unit unit;
    return unit;
}

void Unit::init() {
    control_ = kInitControlWord;
    flags_ = 0;
    pending_ = 0;
}

void Unit::clear_flags() {
    flags_ = 0;
    pending_ = 0;
}

}  // namespace quadratic::arith
