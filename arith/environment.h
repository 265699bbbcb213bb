// The floating-point environment of the run-time library: the default control word, reset, and
// the control-word access routine.
#pragma once

namespace quadratic::arith {

// Intermediate results at 64 bits, rounded to nearest; invalid operation, zero divide and
// overflow trapped; denormal operand, underflow and precision silent.
inline constexpr unsigned int _default87 = 0x1332;

// Reinitialises the unit (nothing pending, all flags clear), then _control87(_default87, 0x1FFF).
void _fpreset();

// Each bit set in mask takes its value from new_word, every other bit keeps the current one; the
// result is loaded and returned.  _control87(0, 0) reads the control word.
unsigned int _control87(unsigned int new_word, unsigned int mask);

}  // namespace quadratic::arith
