// The program with one host floating-point division planted before its dialogue: the variant that
// the host floating-point checks must catch.  Built for the tests only, never installed.
#include "frame/frame.h"

int main(int argc, char**) {
    volatile double dividend = 1;
    volatile double divisor = argc + 2;  // three: the quotient is inexact
    volatile double quotient = dividend / divisor;
    static_cast<void>(quotient);
    quadratic::frame::process_entry();
}
