// 10^|e| on the host's long double, formed as the reader forms it: by repeated squaring, each
// product rounded.  The host references of the reader share it; on an x87 host it gives the
// unit's bits.
#pragma once

#include <cstdint>

namespace quadratic::testing {

inline long double host_power_of_ten(std::int64_t e) {
    long double p = 1;
    long double t = 10;
    for (std::int64_t n = e < 0 ? -e : e;;) {
        if (n & 1) p = t * p;
        n >>= 1;
        if (n == 0) break;
        t = t * t;
    }
    return p;
}

}  // namespace quadratic::testing
