#include "console/istream.h"

#include "console/number_scan.h"
#include "console/ostream.h"

namespace quadratic::console {

namespace {

constexpr int kFailed = failbit | badbit | hardfail;

}  // namespace

void istream::eatwhite() {
    int c = bp->sgetc();
    while (c != kEndOfInput && is_white_space(c)) c = bp->snextc();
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
    if (state != goodbit) {
        setstate(failbit);
        return 0;
    }
    return 1;
}

istream& istream::operator>>(arith::Extended& value) {
    if (!ipfx(0)) return *this;
    const ScannedNumber number = scan_number(*bp);
    if (number.failed) {
        setstate(number.stopped_at_end ? (failbit | eofbit) : failbit);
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
