#include "console/number_text.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quadratic::console {
namespace {

constexpr int kMaxPrecision = 40;
constexpr int kMaxDigits = 19;

constexpr std::uint64_t kPow10[kMaxDigits + 1] = {
    1u,
    10u,
    100u,
    1000u,
    10000u,
    100000u,
    1000000u,
    10000000u,
    100000000u,
    1000000000u,
    10000000000u,
    100000000000u,
    1000000000000u,
    10000000000000u,
    100000000000000u,
    1000000000000000u,
    10000000000000000u,
    100000000000000000u,
    1000000000000000000u,
    10000000000000000000u,
};

// 5^13 is the largest power of five in one limb.
constexpr int kPow5Step = 13;
constexpr std::uint32_t kPow5[kPow5Step + 1] = {
    1u,     5u,      25u,      125u,     625u,      3125u,      15625u,
    78125u, 390625u, 1953125u, 9765625u, 48828125u, 244140625u, 1220703125u,
};

using Pow5Step = std::integral_constant<std::uint32_t, kPow5[kPow5Step]>;
using Ten = std::integral_constant<std::uint32_t, 10>;

// An unsigned integer of at most N 32-bit limbs, least significant first, with no leading zero
// limb.  Only limbs below size_ are ever read.
template <std::size_t N>
class Big {
public:
    explicit Big(std::uint64_t value) {
        limb_[0] = static_cast<std::uint32_t>(value);
        limb_[1] = static_cast<std::uint32_t>(value >> 32);
        size_ = limb_[1] != 0 ? 2 : (limb_[0] != 0 ? 1 : 0);
    }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const std::uint64_t product = std::uint64_t{limb_[i]} * factor + carry;
            limb_[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) {
            assert(size_ < N);
            limb_[size_++] = static_cast<std::uint32_t>(carry);
        }
    }

    void multiply_pow5(int k) {
        for (; k >= kPow5Step; k -= kPow5Step) multiply(Pow5Step::value);
        if (k > 0) multiply(kPow5[k]);
    }

    // Returns the remainder.  A divisor given as a std::integral_constant divides by multiplying.
    template <typename Divisor>
    std::uint32_t divide(Divisor divisor) {
        const std::uint64_t d = divisor;
        std::uint64_t remainder = 0;
        for (std::size_t i = size_; i-- > 0;) {
            const std::uint64_t current = (remainder << 32) | limb_[i];
            limb_[i] = static_cast<std::uint32_t>(current / d);
            remainder = current % d;
        }
        trim();
        return static_cast<std::uint32_t>(remainder);
    }

    // Returns whether any remainder was nonzero.
    bool divide_pow5(int k) {
        bool inexact = false;
        for (; k >= kPow5Step; k -= kPow5Step) inexact |= divide(Pow5Step{}) != 0;
        if (k > 0) inexact |= divide(kPow5[k]) != 0;
        return inexact;
    }

    void shift_left(unsigned count) {
        if (size_ == 0 || count == 0) return;
        const std::size_t words = count / 32;
        const unsigned bits = count % 32;
        assert(size_ + words + (bits != 0 ? 1 : 0) <= N);
        if (bits == 0) {
            for (std::size_t i = size_; i-- > 0;) limb_[i + words] = limb_[i];
        } else {
            limb_[size_ + words] = limb_[size_ - 1] >> (32 - bits);
            for (std::size_t i = size_ - 1; i > 0; --i) {
                limb_[i + words] = (limb_[i] << bits) | (limb_[i - 1] >> (32 - bits));
            }
            limb_[words] = limb_[0] << bits;
            ++size_;
        }
        std::fill(limb_, limb_ + words, 0u);
        size_ += words;
        trim();
    }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// Only limbs below size_ are read, and those are all written: GCC cannot follow size_ (MinGW -O3).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    // Returns whether any bit shifted out was set.
    bool shift_right(unsigned count) {
        const std::size_t words = count / 32;
        const unsigned bits = count % 32;
        if (words >= size_) {
            const bool lost = size_ != 0;
            size_ = 0;
            return lost;
        }
        bool lost = false;
        for (std::size_t i = 0; i < words; ++i) lost |= limb_[i] != 0;
        if (bits == 0) {
            for (std::size_t i = words; i < size_; ++i) limb_[i - words] = limb_[i];
        } else {
            lost |= (limb_[words] << (32 - bits)) != 0;
            for (std::size_t i = words; i + 1 < size_; ++i) {
                limb_[i - words] = (limb_[i] >> bits) | (limb_[i + 1] << (32 - bits));
            }
            limb_[size_ - 1 - words] = limb_[size_ - 1] >> bits;
        }
        size_ -= words;
        trim();
        return lost;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    bool less_than(std::uint64_t value) const { return size_ <= 2 && low64() < value; }

    std::uint64_t low64() const {
        const std::uint64_t low = size_ > 0 ? limb_[0] : 0u;
        const std::uint64_t high = size_ > 1 ? limb_[1] : 0u;
        return (high << 32) | low;
    }

private:
    void trim() {
        while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
    }

    std::uint32_t limb_[N];
    std::size_t size_;
};

// floor((b - 1) * log10(2)): a lower bound of the decimal exponent of any value in
// [2^(b-1), 2^b).  The constants bracket log10(2) * 2^32 so that the product never exceeds the
// exact one, whatever the sign.
constexpr int decimal_exponent_estimate(int b) {
    const std::int64_t n = b - 1;
    const std::int64_t factor = n >= 0 ? 1292913986 : 1292913987;
    return static_cast<int>((n * factor) >> 32);
}

// An upper bound of the bits of 5^k.
constexpr int pow5_bits(int k) { return ((k * 2378) >> 10) + 1; }

// The limbs that scaling m * 2^e by 10^k needs at its widest, for m of m_bits bits.
constexpr std::size_t limbs_needed(int m_bits, int e, int k) {
    const int bits = m_bits + (k > 0 ? pow5_bits(k) : 0) + std::max(e + k, 0);
    return static_cast<std::size_t>(bits) / 32 + 2;
}

// The exponents of nonzero finite patterns, value = m * 2^e with 1 <= m < 2^64.
constexpr int kMinExponent = 1 - arith::kExtendedBias - 63;
constexpr int kMaxExponent = arith::kExtendedExpMax - 1 - arith::kExtendedBias - 63;

// The widest scaling of any finite pattern, at the largest digit count (which scales furthest).
// A value in [2^(b-1), 2^b) has e <= b - 1 and at most 64 significand bits.
constexpr std::size_t widest_scaling() {
    std::size_t widest = 0;
    for (int b = kMinExponent + 1; b <= kMaxExponent + 64; ++b) {
        const int k = kMaxDigits - decimal_exponent_estimate(b);
        widest = std::max(widest, limbs_needed(64, b - 1, k));
    }
    return widest;
}

constexpr std::size_t kSmallLimbs = 12;                // every single-precision value fits
constexpr std::size_t kLargeLimbs = widest_scaling();  // 364: 1456 bytes of stack

// A decimal value digits * 10^exponent, digits having exactly the requested count.
struct Decimal {
    std::uint64_t digits;
    int exponent;  // of the leading digit
};

// Rounds m * 2^e (m > 0) to `count` significant digits.  The value is scaled by 10^k so that
// it has at least count + 1 integer digits, exactly but for a sticky bit, and the extra digits are
// then dropped with ties to even.
template <std::size_t N>
Decimal round_decimal(std::uint64_t m, int e, int count, int estimate) {
    const int k = count - estimate;
    Big<N> scaled(m);
    bool inexact = false;
    if (k >= 0) scaled.multiply_pow5(k);
    const int shift = e + k;
    if (shift >= 0) {
        scaled.shift_left(static_cast<unsigned>(shift));
    } else {
        inexact = scaled.shift_right(static_cast<unsigned>(-shift));
    }
    if (k < 0) inexact |= scaled.divide_pow5(-k);

    const std::uint64_t limit = kPow10[count];
    std::uint32_t dropped = 0;  // the most significant digit dropped so far
    bool below = inexact;       // whether anything below it is nonzero
    int extra = 0;
    while (!scaled.less_than(limit)) {
        below |= dropped != 0;
        dropped = scaled.divide(Ten{});
        ++extra;
    }
    assert(extra >= 1);
    std::uint64_t digits = scaled.low64();
    if (dropped > 5 || (dropped == 5 && (below || (digits & 1) != 0))) ++digits;
    int exponent = estimate + extra - 1;
    if (digits == limit) {
        digits = kPow10[count - 1];
        ++exponent;
    }
    return {digits, exponent};
}

class Writer {
public:
    explicit Writer(NumberText& text) : text_(text) { text_.size = 0; }
    void put(char c) { text_.bytes[text_.size++] = c; }
    void put(const char* bytes, std::size_t count) {
        std::memcpy(text_.bytes + text_.size, bytes, count);
        text_.size += count;
    }
    void zeros(int count) {
        for (; count > 0; --count) put('0');
    }

private:
    NumberText& text_;
};

NumberText literal(const char* bytes) {
    NumberText text;
    Writer(text).put(bytes, std::strlen(bytes));
    return text;
}

// The general notation: fixed when -4 <= X < places, else scientific; trailing zeros and a final
// full stop dropped.  Places past the count of digits are zeros.
NumberText write_general(bool negative, Decimal decimal, int count, int places) {
    char digits[kMaxDigits];
    std::uint64_t rest = decimal.digits;
    for (int i = count; i-- > 0;) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    int significant = count;
    while (digits[significant - 1] == '0') --significant;  // the leading digit is not 0

    NumberText text;
    Writer out(text);
    if (negative) out.put('-');
    const int x = decimal.exponent;
    if (x >= -4 && x < places) {
        if (x >= 0) {
            const int whole = x + 1;
            out.put(digits, static_cast<std::size_t>(std::min(whole, significant)));
            out.zeros(whole - significant);
            if (significant > whole) {
                out.put('.');
                out.put(digits + whole, static_cast<std::size_t>(significant - whole));
            }
        } else {
            out.put("0.", 2);
            out.zeros(-x - 1);
            out.put(digits, static_cast<std::size_t>(significant));
        }
    } else {
        out.put(digits[0]);
        if (significant > 1) {
            out.put('.');
            out.put(digits + 1, static_cast<std::size_t>(significant - 1));
        }
        out.put('e');
        out.put(x < 0 ? '-' : '+');
        const int magnitude = x < 0 ? -x : x;
        char exponent[4];
        int length = 0;
        for (int rest_exp = magnitude; rest_exp != 0 || length < 2; rest_exp /= 10) {
            exponent[length++] = static_cast<char>('0' + rest_exp % 10);
        }
        while (length > 0) out.put(exponent[--length]);
    }
    return text;
}

}  // namespace

NumberText render_number(arith::Extended value, int precision) {
    const bool negative = value.sign();
    if (value.exp() == arith::kExtendedExpMax) {
        const bool infinity = (value.sig & ~arith::kIntegerBit) == 0;
        if (infinity) return literal(negative ? "-INF" : "+INF");
        return literal(negative ? "-NAN" : "+NAN");
    }
    if (value.sig == 0) return literal("0");

    // Denormals and pseudo-denormals scale as exponent 1; unnormals keep their own exponent.
    const int biased = std::max<int>(value.exp(), 1);
    const int zeros = std::countr_zero(value.sig);
    const std::uint64_t m = value.sig >> zeros;
    const int e = biased - arith::kExtendedBias - 63 + zeros;
    const int m_bits = 64 - std::countl_zero(m);

    const int places = std::clamp(precision, 1, kMaxPrecision);
    const int count = std::min(places, kMaxDigits);
    // A whole number of at most `count` digits is its digits: nothing to scale or round.
    if (e >= 0 && m_bits + e <= 63 && (m << e) < kPow10[count]) {
        char digits[kMaxDigits];
        int length = 0;
        for (std::uint64_t rest = m << e; rest != 0; rest /= 10)
            digits[length++] = static_cast<char>('0' + rest % 10);
        NumberText text;
        Writer out(text);
        if (negative) out.put('-');
        while (length > 0) out.put(digits[--length]);
        return text;
    }
    const int estimate = decimal_exponent_estimate(m_bits + e);
    const Decimal decimal = limbs_needed(m_bits, e, count - estimate) <= kSmallLimbs
                                ? round_decimal<kSmallLimbs>(m, e, count, estimate)
                                : round_decimal<kLargeLimbs>(m, e, count, estimate);

    return write_general(negative, decimal, count, places);
}

}  // namespace quadratic::console
