// The text of a number in cout's format: general notation with a given number of significant
// digits.
#pragma once

#include <cstddef>
#include <string_view>

#include "arith/extended.h"

namespace quadratic::console {

// Large enough for every value at every precision: the longest shape is a 40-digit integer part
// with a sign and a full stop, 42 bytes.
struct NumberText {
    char bytes[64];
    std::size_t size;

    std::string_view view() const { return {bytes, size}; }
};

// Infinities ("+INF", "-INF"), NaNs ("+NAN", "-NAN") and zeros ("0") are told by their bit pattern
// alone.  Every other pattern, unnormals and pseudo-denormals included, renders the exact value of
// its significand and exponent, rounded to nearest with ties to even.  A precision below 1 is
// taken as 1 and one above 40 as 40; at most 19 significant digits are produced, further places
// being zeros.  Uses integer arithmetic only, so it raises no floating-point fault.
NumberText render_number(arith::Extended value, int precision);

}  // namespace quadratic::console
