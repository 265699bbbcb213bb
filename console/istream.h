// The input stream: the extraction of numbers, after the input prefix.
#pragma once

#include "arith/extended.h"
#include "console/ios.h"

namespace quadratic::console {

class istream : public ios {
public:
    // The prefix of every extraction: flushes the tied stream and skips white space; nonzero when
    // the stream is ready.  A stream whose state is not good fails at once.
    int ipfx(int count);
    // Skips white space; the character that stops it stays current.
    void eatwhite();

    istream& operator>>(arith::Extended& value);
    // Extracts as a long double, then narrows into the float; the float is written only when the
    // extraction succeeded.
    istream& operator>>(arith::Float& value);
};

// White space of the streams: tab, line feed, vertical tab, form feed, carriage return, blank.
constexpr bool is_white_space(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace quadratic::console
