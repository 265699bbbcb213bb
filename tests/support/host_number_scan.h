// The number reader's reference on the host: the reading steps written once more in the machine's
// own long double arithmetic (x86 hosts: the x87 unit at 64-bit precision, to nearest), one
// rounding per operation as written.  The reader's test and its fuzz harness compare the reader
// with it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "arith/math_error.h"
#include "arith/unit.h"
#include "console/number_scan.h"
#include "tests/support/host_power_of_ten.h"
#include "tests/support/host_reference.h"

namespace quadratic::testing {

// What one reading gives: the scanned number, its narrowing to single precision, the characters
// taken, whether the reader looked past the end, and errno.
struct NumberReading {
    console::ScannedNumber number;
    std::uint32_t narrowed = 0;
    std::size_t consumed = 0;
    bool past_end = false;
    int errno_value = 0;
};

#if defined(__i386__) || defined(__x86_64__)

using arith::Extended;

inline Extended bits_of(long double x) {
    unsigned char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    Extended e;
    std::memcpy(&e.sig, bytes, 8);
    std::memcpy(&e.sign_exp, bytes + 8, 2);
    return e;
}

inline long double value_of(Extended e) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &e.sig, 8);
    std::memcpy(bytes + 8, &e.sign_exp, 2);
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

// The reading steps once more, in long double arithmetic (64-bit precision, to nearest, the
// machine's default), one rounding per operation as written.
inline NumberReading read_on_the_host(std::string_view text) {
    constexpr int kEnd = -1;
    NumberReading r;
    std::size_t at = 0;
    bool past_end = false;
    const auto peek = [&] {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : kEnd;
    };
    const auto next = [&] {
        if (at < text.size())
            ++at;
        else
            past_end = true;
        return peek();
    };
    const auto digit = [](int c) { return c >= '0' && c <= '9'; };
    const long double full = value_of(console::detail::DecimalDigits::kFullSignificand);
    constexpr std::int32_t kCount = console::detail::DecimalDigits::kDigitCountLimit;
    constexpr std::int32_t kLimit = console::detail::DecimalDigits::kExponentLimit;

    long double v = 0;
    std::int64_t e = 0;
    bool is_full = false;
    // V = V * 10 + digit unless V is already beyond the full mark.
    const auto append = [&](int d) {
        if (v > full) {
            is_full = true;
            return false;
        }
        v = v * 10.0L + static_cast<long double>(d);
        return true;
    };

    int c = peek();
    const bool negative = c == '-';
    if (c == '+' || c == '-') c = next();
    bool seen = false;
    for (; digit(c) && !is_full; c = next()) {
        seen = true;
        if (v == 0 && c == '0') continue;
        if (!append(c - '0') && e < kCount) ++e;
    }
    for (; digit(c); c = next()) e = e < kCount ? e + 1 : kCount;
    if (c == '.') {
        for (c = next(); digit(c) && !is_full; c = next()) {
            seen = true;
            if ((v == 0 && c == '0') || append(c - '0')) e = e > -kCount ? e - 1 : -kCount;
        }
        for (; digit(c); c = next()) seen = true;
    }
    if (seen && (c == 'e' || c == 'E')) {
        c = next();
        const bool minus = c == '-';
        if (c == '+' || c == '-') c = next();
        if (!digit(c)) {
            seen = false;
        } else {
            std::int64_t x = 0;
            for (; digit(c); c = next()) x = x < 49'320 ? x * 10 + (c - '0') : x;
            e = minus ? e - x : e + x;
            e = e < -kLimit ? -kLimit : e > kLimit ? kLimit : e;
        }
    }
    r.consumed = at;
    r.past_end = past_end;
    if (!seen) {
        r.number.outcome = c == kEnd ? console::ScanOutcome::failed_at_end
                                     : console::ScanOutcome::failed;
        return r;
    }

    const long double largest = value_of(Extended::make(false, 0x7FFE, 0xFFFFFFFFFFFFFFFFu));
    long double m = 0;
    bool overflowed = false;
    if (e <= -4931) {
        v = v * value_of(Extended::make(false, 0x1FFF, 0x8B9DA28954454685u));
        e += 2466;
    }
    if (e < -4931) {
        r.errno_value = arith::kRangeError;
    } else if (e > 4932) {
        overflowed = v != 0;
    } else if (e == 0) {
        m = v;
    } else {
        const long double p = quadratic::testing::host_power_of_ten(e);
        if (e < 0) {
            m = v / p;
        } else if (v > 1 && p > largest / v) {
            overflowed = true;
        } else {
            const long double half = (p * 0.5L) * v;
            if (half >= value_of(Extended::make(false, 0x7FFE, 0x8000000000000000u)))
                overflowed = true;
            else
                m = half * 2;
        }
    }
    if (overflowed) m = largest;
    r.number.outcome = overflowed ? console::ScanOutcome::overflowed
                                  : console::ScanOutcome::in_range;
    r.number.value = bits_of(negative ? -m : m);

    const long double value = negative ? -m : m;
    const float largest_single = 3.40282346638528859811704183484516925e+38f;
    if (value > largest_single || value < -largest_single) {
        r.errno_value = arith::kRangeError;
        r.narrowed = negative ? 0xFF7FFFFFu : 0x7F7FFFFFu;
    } else {
        const float f = static_cast<float>(value);
        std::memcpy(&r.narrowed, &f, sizeof f);
    }
    return r;
}

#endif

}  // namespace quadratic::testing
