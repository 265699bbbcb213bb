#include "console/istream.h"

#include "console/number_scan.h"
#include "console/ostream.h"

namespace quadratic::console {

namespace {

constexpr int kFailed = failbit | badbit | hardfail;

}  // namespace

void istream::eatwhite() {
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
    std::int64_t count = 0;
    const int c = bp->consume_while<' '>([](int ch) { return is_white_space(ch); },
                                         [](std::uint64_t word) { return word == kEightBlanks; },
                                         count);
    if (c == kEndOfInput) setstate(eofbit);
}

int istream::ipfx(int count) {
    (void)count;  // the number extractions pass 0: skip white space when skipws is set
    if (state != goodbit) {
        setstate(failbit);
        return 0;
    }
    if (x_tie != nullptr) x_tie->flush();
    if (x_flags & skipws) eatwhite();
    // Tested again because eatwhite may have reached the end: input of blanks alone leaves both
    // eofbit and failbit.
    if (state != goodbit) {
        setstate(failbit);
        return 0;
    }
    return 1;
}

istream& istream::operator>>(arith::Extended& value) {
    if (!ipfx(0)) return *this;
    const ScannedNumber number = scan_number(*bp);
    if (number.failed()) {
        setstate(number.stopped_at_end() ? (failbit | eofbit) : failbit);
        return *this;
    }
    value = number.value;
    return *this;
}

istream& istream::operator>>(arith::Float& value) {
    arith::Extended wide;
    *this >> wide;
    if (state & kFailed) return *this;
    value.bits = narrow_to_float(wide);
    return *this;
}

}  // namespace quadratic::console
