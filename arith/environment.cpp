/*
 * Both routines work through fpu(); the reset initialises the unit first, then loads the default
 * word over whatever control bits init() left.
 */
#include "arith/environment.h"

#include "arith/unit.h"

namespace quadratic::arith {

void _fpreset() {
    fpu().init();
    _control87(_default87, 0x1FFF);
}

unsigned int _control87(unsigned int new_word, unsigned int mask) {
    Unit& unit = fpu();
    const unsigned int word = (unit.control_word() & ~mask) | (new_word & mask);
    unit.set_control_word(static_cast<std::uint16_t>(word));
    return unit.control_word();
}

}  // namespace quadratic::arith
