#include "console/number_scan.h"

#include <array>
#include <bit>
#include <cstring>

#include "arith/math_error.h"
#include "arith/unit.h"

namespace quadratic::console {

namespace {

using arith::Extended;
using detail::Magnitude;
using arith::Ordering;

constexpr Extended kZero{};
constexpr Extended kOne = Extended::make(false, 0x3FFF, arith::kIntegerBit);
constexpr Extended kTwo = Extended::make(false, 0x4000, arith::kIntegerBit);
constexpr Extended kHalf = Extended::make(false, 0x3FFE, arith::kIntegerBit);
constexpr Extended kTen = Extended::make(false, 0x4002, 0xA000000000000000u);

// 10^-2466 rounded to nearest.
constexpr Extended kTenToMinus2466 = Extended::make(false, 0x1FFF, 0x8B9DA28954454685u);

// M, the largest finite extended value, and 2^16383, which a product at half scale reaches
// exactly when the full product rounds beyond M.
constexpr Extended kLargestExtended = Extended::make(false, 0x7FFE, 0xFFFFFFFFFFFFFFFFu);
constexpr Extended kTwoTo16383 = Extended::make(false, 0x7FFE, arith::kIntegerBit);

// (2 - 2^-23) * 2^127, the largest finite single.
constexpr Extended kLargestSingle = Extended::make(false, 0x407E, 0xFFFFFF0000000000u);
constexpr std::uint32_t kLargestSingleBits = 0x7F7FFFFFu;
constexpr std::uint32_t kSingleSignBit = 0x80000000u;

constexpr bool is_zero(Extended v) { return v.exp() == 0 && v.sig == 0; }

// Orders two positive finite values by their bits.
constexpr bool above(Extended a, Extended b) {
    return a.exp() != b.exp() ? a.exp() > b.exp() : a.sig > b.sig;
}

Magnitude overflow() { return Magnitude{kLargestExtended, true}; }

// 10^n = 5^n * 2^n for 5^n below 2^64.
constexpr Extended exact_power_of_ten(int n) {
    std::uint64_t five = 1;
    for (int i = 0; i < n; ++i) five *= 5;
    const int shift = std::countl_zero(five);
    return Extended::make(false, static_cast<std::uint16_t>(arith::kExtendedBias + 63 - shift + n),
                          five << shift);
}
constexpr int kExactPowers = 28;  // 5^27 < 2^64 < 5^28
constexpr auto kPowersOfTen = [] {
    std::array<Extended, kExactPowers> powers{};
    for (int n = 0; n < kExactPowers; ++n)
        powers[static_cast<std::size_t>(n)] = exact_power_of_ten(n);
    return powers;
}();

// The product of two positive normal values rounded to 64 bits, to nearest, ties to even, for
// products well within the range: the multiply of the squaring below as the unit rounds it.
struct Product {
    Extended value;
    bool inexact;
};
constexpr Product product_to_nearest(Extended a, Extended b) {
    // The 128-bit product of the significands in 32-bit halves.
    const std::uint64_t a_lo = a.sig & 0xFFFFFFFFu, a_hi = a.sig >> 32;
    const std::uint64_t b_lo = b.sig & 0xFFFFFFFFu, b_hi = b.sig >> 32;
    const std::uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo;
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    std::uint64_t hi = a_hi * b_hi + (lh >> 32) + (hl >> 32) + (mid >> 32);
    std::uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
    int exp = a.exp() + b.exp() - arith::kExtendedBias + 1;
    if ((hi & arith::kIntegerBit) == 0) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        --exp;
    }
    constexpr std::uint64_t kHalfUnit = std::uint64_t{1} << 63;
    if (lo > kHalfUnit || (lo == kHalfUnit && (hi & 1) != 0)) {
        if (++hi == 0) {
            hi = arith::kIntegerBit;
            ++exp;
        }
    }
    return Product{Extended::make(false, static_cast<std::uint16_t>(exp), hi), lo != 0};
}

// P = 10^n by repeated squaring from the lowest bit, for n up to 4932: T reaches at most 10^4096
// and P at most 10^4932.  While 5^n fits the precision every product of the squaring is exact and
// raises nothing (T never passes 10^n), so with no fault waiting to be reported P is the table's.
//
// Past that, to nearest at 64 bits with the inexact exception masked, the squaring raises only
// inexact, and every product after its last inexact one multiplies by 1 (a full significand
// times anything but a power of two is inexact): P is that last product.  The table holds its
// operands for n below kSquaredPowers, so that the unit forms it and raises what it raised.
struct Operands {
    Extended a, b;
};
constexpr int kSquaredPowers = 128;
struct Squaring {
    Extended p;
    Operands last_inexact;
};
constexpr Squaring square_to(int n) {
    Squaring s{kOne, {}};
    Extended t = kTen;
    for (;;) {
        if (n & 1) {
            const Product q = product_to_nearest(t, s.p);
            if (q.inexact) s.last_inexact = {t, s.p};
            s.p = q.value;
        }
        n >>= 1;
        if (n == 0) return s;
        const Product q = product_to_nearest(t, t);
        if (q.inexact) s.last_inexact = {t, t};
        t = q.value;
    }
}
constexpr auto kLastInexactProducts = [] {
    std::array<Operands, kSquaredPowers> operands{};
    for (int n = kExactPowers; n < kSquaredPowers; ++n)
        operands[static_cast<std::size_t>(n)] = square_to(n).last_inexact;
    return operands;
}();
constexpr bool last_products_give_the_powers() {
    for (int n = kExactPowers; n < kSquaredPowers; ++n) {
        const Operands& o = kLastInexactProducts[static_cast<std::size_t>(n)];
        const Product q = product_to_nearest(o.a, o.b);
        if (!q.inexact || q.value != square_to(n).p) return false;
    }
    return true;
}
static_assert(last_products_give_the_powers());

Extended power_of_ten(std::int32_t n) {
    arith::Unit& fpu = arith::fpu();
    const std::uint16_t control = fpu.control_word();
    const std::uint16_t pc = control & arith::kPrecisionControlMask;
    const int exact_up_to = pc == arith::kPrecision24 ? 10 : pc == arith::kPrecision53 ? 22 : 27;
    if (!fpu.fault_pending()) {
        if (n <= exact_up_to) return kPowersOfTen[static_cast<std::size_t>(n)];
        constexpr std::uint16_t kFields = arith::kInexact | arith::kPrecisionControlMask |
                                          arith::kRoundingControlMask;
        if (n < kSquaredPowers &&
            (control & kFields) == (arith::kInexact | arith::kPrecision64 | arith::kRoundNearest)) {
            const Operands& o = kLastInexactProducts[static_cast<std::size_t>(n)];
            return fpu.multiply(o.a, o.b);
        }
    }
    Extended p = kOne;
    Extended t = kTen;
    for (;;) {
        if (n & 1) p = fpu.multiply(t, p);
        n >>= 1;
        if (n == 0) return p;
        t = fpu.multiply(t, t);
    }
}

}  // namespace

namespace detail {

std::uint64_t DecimalDigits::exact_limit() {
    const arith::Unit& unit = arith::fpu();
    if (unit.fault_pending()) return 0;  // and the first digit goes to the unit
    const std::uint16_t pc = unit.control_word() & arith::kPrecisionControlMask;
    const int bits = pc == arith::kPrecision24 ? 24 : pc == arith::kPrecision53 ? 53 : 64;
    const std::uint64_t largest = bits == 64 ? ~0ull : (1ull << bits) - 1;
    return (largest - 9) / 10;
}

Extended DecimalDigits::exact_value(std::uint64_t integer) {
    if (integer == 0) return kZero;
    const int shift = std::countl_zero(integer);
    return Extended::make(false, static_cast<std::uint16_t>(arith::kExtendedBias + 63 - shift),
                          integer << shift);
}

std::size_t DecimalDigits::append_on_unit(const std::uint8_t* text, std::size_t count,
                                          std::size_t i) {
    arith::Unit& unit = arith::fpu();
    while (i < count) {
        const Extended v = significand_;
        // A step multiplies V by less than 16, so from an exponent e the next (0x7FFE - e) / 4
        // steps all start below the exponent of a full V; at that exponent V is compared.
        std::size_t room = 1;
        if (v.exp() < kFullSignificand.exp()) {
            room = (0x7FFEu - v.exp()) / 4u;
        } else if (above(v, kFullSignificand)) {
            full_ = true;
            break;
        }
        const std::size_t n = count - i < room ? count - i : room;
        significand_ = unit.times_ten_plus(v, text + i, n);
        i += n;
    }
    zero_ = is_zero(significand_);
    return i;
}

std::size_t DecimalDigits::leading_zeros(const std::uint8_t* text, std::size_t count) {
    constexpr std::uint64_t kEightZeros = 0x3030303030303030u;
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= count; i += 8) {
        std::memcpy(&word, text + i, 8);
        if (word != kEightZeros) break;
    }
    while (i < count && text[i] == '0') ++i;
    return i;
}

void DecimalDigits::raise_exponent(std::size_t count) {
    const std::int64_t room = kDigitCountLimit - std::int64_t{exponent_};
    exponent_ = static_cast<std::int64_t>(count) < room
                    ? exponent_ + static_cast<std::int32_t>(count)
                    : kDigitCountLimit;
}

void DecimalDigits::scale(std::int32_t x, bool negative) {
    const std::int32_t e = negative ? exponent_ - x : exponent_ + x;
    exponent_ = e < -kExponentLimit ? -kExponentLimit : e > kExponentLimit ? kExponentLimit : e;
}

Magnitude magnitude(Extended v, std::int32_t e) {
    arith::Unit& fpu = arith::fpu();
    if (e <= -4931) {
        v = fpu.multiply(v, kTenToMinus2466);
        e += 2466;
    }
    if (e < -4931) {
        arith::errno_value = arith::kRangeError;
        return Magnitude{kZero, false};
    }
    if (e > 4932) return is_zero(v) ? Magnitude{kZero, false} : overflow();
    if (e == 0) return Magnitude{v, false};

    const Extended p = power_of_ten(e < 0 ? -e : e);
    if (e < 0) return Magnitude{fpu.divide(v, p), false};  // below the range: silently subnormal
    if (fpu.compare(v, kOne) == Ordering::greater &&
        fpu.compare(p, fpu.divide(kLargestExtended, v)) == Ordering::greater) {
        return overflow();
    }
    // M / V may have been rounded up to P, and then P * V rounds beyond M.  At half scale the
    // product cannot overflow and rounds to exactly half of P * V when that is in range.
    const Extended half_product = fpu.multiply(fpu.multiply(p, kHalf), v);
    if (fpu.compare(half_product, kTwoTo16383) != Ordering::less) return overflow();
    return Magnitude{fpu.multiply(half_product, kTwo), false};
}

ScannedNumber finish_number(const DecimalDigits& digits, bool negative) {
    const Magnitude m = magnitude(digits.significand(), digits.exponent());
    ScannedNumber number;
    number.outcome = m.overflowed ? ScanOutcome::overflowed : ScanOutcome::in_range;
    number.value = negative ? arith::fpu().negate(m.value) : m.value;
    return number;
}

}  // namespace detail

std::uint32_t narrow_to_float(Extended value) {
    arith::Unit& fpu = arith::fpu();
    // With nothing pending, the two comparisons of a zero or a normal value report nothing and
    // raise nothing: their outcome is the order of the bits.
    const bool plain =
        !fpu.fault_pending() &&
        (is_zero(value) || (value.exp() != 0 && value.exp() != arith::kExtendedExpMax &&
                            (value.sig & arith::kIntegerBit) != 0));
    const bool beyond =
        plain ? above(Extended{static_cast<std::uint16_t>(value.sign_exp & 0x7FFF), value.sig},
                      kLargestSingle)
              : fpu.compare(value, kLargestSingle) == Ordering::greater ||
                    fpu.compare(value, fpu.negate(kLargestSingle)) == Ordering::less;
    if (beyond) {
        arith::errno_value = arith::kRangeError;
        return value.sign() ? (kSingleSignBit | kLargestSingleBits) : kLargestSingleBits;
    }
    std::uint32_t bits = 0;
    fpu.store_single(value, bits);
    return bits;
}

}  // namespace quadratic::console
