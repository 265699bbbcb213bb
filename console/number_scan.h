// The number reader of the extractions: the scan of a decimal number from a stream buffer, its
// extended value, and the narrowing of that value into a float.
//
// A character is consumed only when the scan accepts it; the one that ends the number stays
// current, and nothing is ever put back.  Every operation on the value goes through the process's
// unit, in the order below, and none of them can overflow or be invalid: the reader never ends the
// process, whatever the text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arith/extended.h"
#include "arith/unit.h"
#include "console/io_state.h"

namespace quadratic::console {

// What a scan found.
enum class ScanOutcome : std::uint8_t {
    in_range,       // a number within the extended range: value holds it, signed
    overflowed,     // a number beyond the extended range: value is the largest one, signed
    failed,         // no number: the extraction adds failbit
    failed_at_end,  // no number, and the scan stopped at the end of input: eofbit too
};

struct ScannedNumber {
    ScanOutcome outcome = ScanOutcome::in_range;
    arith::Extended value{};  // the signed value, when a number was found

    bool failed() const {
        return outcome == ScanOutcome::failed || outcome == ScanOutcome::failed_at_end;
    }
    bool stopped_at_end() const { return outcome == ScanOutcome::failed_at_end; }
    bool overflowed() const { return outcome == ScanOutcome::overflowed; }
};

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The scan's internals: the working values, the magnitude and the digit runs.  Only scan_number
// and the reader's own tests use them.
namespace detail {

struct Magnitude {
    arith::Extended value{};  // the largest finite extended value when overflowed
    bool overflowed = false;
};

// The working values of one number while its digits arrive: the significand V, all digits run
// together as a whole number, and the decimal exponent E that scales it.
class DecimalDigits {
public:
    // E is held within this bound while digits are counted.  Since the exponent text adds at most
    // 493199 and the sum is held within +-kExponentLimit, any count beyond the bound ends at the
    // same E as the exact count would: the bound changes no result.
    static constexpr std::int32_t kDigitCountLimit = 1'000'000;
    static constexpr std::int32_t kExponentLimit = 493'200;

    // The largest V that still takes a digit: V * 10 stays below 2^16384 - 2^16319, where
    // rounding to nearest would leave the range, and the digit then rounds away.  It is
    // 0xCCCC...CC * 2^16317, a 4932-digit integer starting 1189731495357231765021, so V is full
    // after 4933 digits counted from the first nonzero one when the first 4932 spell at most that,
    // and after 4932 otherwise.  A full V takes no more digits: each further integer digit raises
    // E by one, each further fraction digit is passed over.
    static constexpr arith::Extended kFullSignificand =
        arith::Extended::make(false, 0x7FFB, 0xCCCCCCCCCCCCCCCCu);

    // The digits from c, the current character, on while V is still a whole number (below), of
    // the integer part or, with `fraction`, of the fraction part; returns the character after
    // them.  The common case of a short number, a digit at a time without a run to find.
    template <class Source>
    int exact_digits(Source& source, int c, bool fraction) {
        if (!exact_) return c;
        std::uint64_t integer = integer_;
        std::size_t taken = 0;
        for (; is_digit(c) && integer <= exact_limit_; c = source.snextc(), ++taken)
            integer = integer * 10 + static_cast<std::uint64_t>(c - '0');
        integer_ = integer;
        zero_ = integer == 0;
        if (fraction) lower_exponent(taken);
        return c;
    }
    // A run of digit characters of the integer part, then of the fraction part, in text order.
    void integer_digits(const std::uint8_t* text, std::size_t count) {
        const std::size_t taken = append(text, count);
        if (taken < count) raise_exponent(count - taken);
    }
    void fraction_digits(const std::uint8_t* text, std::size_t count) {
        lower_exponent(append(text, count));
    }
    // Zeros while V is +0 change nothing in V (0 * 10 + 0 is +0 exactly): those of the integer
    // part are passed over, those of the fraction part only lower E, and both sorts of run can be
    // skipped a word at a time.
    bool zero() const { return zero_; }
    void fraction_zeros(std::int64_t count) { lower_exponent(static_cast<std::size_t>(count)); }

    // E = E - X for a negative exponent, else E = E + X, held within +-kExponentLimit.
    void scale(std::int32_t x, bool negative);

    arith::Extended significand() const { return exact_ ? exact_value(integer_) : significand_; }
    std::int32_t exponent() const { return exponent_; }

private:
    // V = V * 10 + digit for each digit, product and sum each rounded, until V is full; returns
    // the digits taken, which zeros while V is +0 (0 * 10 + 0 is +0 exactly) are among.  While
    // V * 10 + 9 fits the precision, both operations are exact and raise nothing, so V is kept as
    // a whole number and the unit is left alone; that holds only while no fault waits to be
    // reported by the next operation.
    std::size_t append(const std::uint8_t* text, std::size_t count) {
        std::size_t i = zero_ && text[0] == '0' ? leading_zeros(text, count) : 0;
        if (exact_) {
            for (; i < count && integer_ <= exact_limit_; ++i)
                integer_ = integer_ * 10 + (text[i] & 0x0Fu);
            if (i == count) {
                zero_ = integer_ == 0;
                return count;
            }
            significand_ = exact_value(integer_);
            exact_ = false;
        }
        return i == count || full_ ? i : append_on_unit(text, count, i);
    }
    std::size_t append_on_unit(const std::uint8_t* text, std::size_t count, std::size_t i);
    static std::size_t leading_zeros(const std::uint8_t* text, std::size_t count);
    void raise_exponent(std::size_t count);
    void lower_exponent(std::size_t count) {
        const std::int64_t room = std::int64_t{exponent_} + kDigitCountLimit;
        exponent_ = static_cast<std::int64_t>(count) < room
                        ? exponent_ - static_cast<std::int32_t>(count)
                        : -kDigitCountLimit;
    }
    static arith::Extended exact_value(std::uint64_t integer);

    std::uint64_t integer_ = 0;
    std::uint64_t exact_limit_ = exact_limit();
    bool exact_ = exact_limit_ != 0;
    static std::uint64_t exact_limit();

    arith::Extended significand_{};
    std::int32_t exponent_ = 0;
    bool zero_ = true;
    bool full_ = false;
};

// The magnitude of V scaled by 10^E, for |E| within DecimalDigits::kExponentLimit.  Sets errno to
// 34 when E is too small for any nonzero magnitude.
Magnitude magnitude(arith::Extended v, std::int32_t e);

// The value of a scanned number: its magnitude, negated for a number introduced by "-".
ScannedNumber finish_number(const DecimalDigits& digits, bool negative);

// Whether all eight bytes of a word are decimal digits: less '0' (by xor), each byte is at most
// 15, so that adding 6 to each carries into no other, and at most 9, so that it stays at most 15.
constexpr bool eight_digits(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
    const std::uint64_t x = word ^ 0x3030303030303030u;
    return ((x | (x + 0x0606060606060606u)) & kHigh) == 0;
}

// Consumes the zeros from c, the current character, on, adding their number to count; returns the
// character after them.
template <class Source>
int skip_zeros(Source& source, int c, std::int64_t& count) {
    if constexpr (requires { source.consume_while(is_digit, eight_digits, count); }) {
        constexpr std::uint64_t kEightZeros = 0x3030303030303030u;
        return source.template consume_while<'0'>(
            [](int ch) { return ch == '0'; },
            [](std::uint64_t word) { return word == kEightZeros; }, count);
    } else {
        for (; c == '0'; c = source.snextc()) ++count;
        return c;
    }
}

// Consumes the digits from c, the current character, on, handing them to take(text, count) in
// runs; returns the character after them.  A stream buffer hands its own bytes; any other source
// is gathered into runs of up to 64, so that every source takes the same steps.
template <class Source, class Take>
int take_digits(Source& source, int c, Take take) {
    if constexpr (requires { source.consume_runs(is_digit, eight_digits, take); }) {
        return source.template consume_runs<'0', '9'>(
            [](int ch) { return is_digit(ch); },
            [](std::uint64_t word) { return eight_digits(word); }, take);
    } else {
        std::uint8_t run[64];
        std::size_t n = 0;
        for (; is_digit(c); c = source.snextc()) {
            run[n++] = static_cast<std::uint8_t>(c);
            if (n == sizeof run) {
                take(run, n);
                n = 0;
            }
        }
        if (n != 0) take(run, n);
        return c;
    }
}

}  // namespace detail

namespace detail {

// The parts of a number's text, each from c, the current character, on; each returns the
// character after what it took.  `seen` becomes true when a part took a digit.

// Digits of the integer part: zeros while V is +0 skipped, then those that keep V a whole number
// one at a time, then the rest in runs.
template <class Source>
int scan_integer_part(Source& source, int c, DecimalDigits& digits, bool& seen) {
    if (!is_digit(c)) return c;
    seen = true;
    std::int64_t zeros = 0;
    if (c == '0') c = skip_zeros(source, c, zeros);
    c = digits.exact_digits(source, c, false);
    return take_digits(source, c, [&](const std::uint8_t* text, std::size_t n) {
        digits.integer_digits(text, n);
    });
}

// A point and the digits of the fraction part: zeros while V is +0 only lower E.
template <class Source>
int scan_fraction_part(Source& source, int c, DecimalDigits& digits, bool& seen) {
    if (c != '.') return c;
    c = source.snextc();
    if (!is_digit(c)) return c;
    seen = true;
    if (c == '0' && digits.zero()) {
        std::int64_t zeros = 0;
        c = skip_zeros(source, c, zeros);
        digits.fraction_zeros(zeros);
    }
    c = digits.exact_digits(source, c, true);
    return take_digits(source, c, [&](const std::uint8_t* text, std::size_t n) {
        digits.fraction_digits(text, n);
    });
}

// "e" or "E", a sign and the digits of the exponent, which scale E.  An exponent without digits
// leaves the number without digits too: `seen` becomes false.
template <class Source>
int scan_exponent(Source& source, int c, DecimalDigits& digits, bool& seen) {
    if (!seen || (c != 'e' && c != 'E')) return c;
    c = source.snextc();
    const bool negative = c == '-';
    if (c == '+' || c == '-') c = source.snextc();
    if (!is_digit(c)) {
        seen = false;
        return c;
    }
    // A digit that comes after X has reached 49320 changes nothing.
    std::int32_t x = 0;
    for (; is_digit(c); c = source.snextc()) {
        if (x < 49'320) x = x * 10 + (c - '0');
    }
    digits.scale(x, negative);
    return c;
}

}  // namespace detail

// Source: `int sgetc()` peeks at the current character (0 to 255, or kEndOfInput); `int snextc()`
// consumes it and peeks at the next.
template <class Source>
ScannedNumber scan_number(Source& source) {
    int c = source.sgetc();
    const bool negative = c == '-';
    if (c == '+' || c == '-') c = source.snextc();

    detail::DecimalDigits digits;
    bool seen = false;
    c = detail::scan_integer_part(source, c, digits, seen);
    c = detail::scan_fraction_part(source, c, digits, seen);
    c = detail::scan_exponent(source, c, digits, seen);
    if (!seen) {
        ScannedNumber failure;
        failure.outcome = c == kEndOfInput ? ScanOutcome::failed_at_end : ScanOutcome::failed;
        return failure;
    }
    return detail::finish_number(digits, negative);
}

// The float bits of a scanned value (finite, never a NaN): the value rounded to single precision,
// to nearest, or the largest single with the value's sign, and errno 34, when the value lies
// beyond it.  Always finite.
std::uint32_t narrow_to_float(arith::Extended value);

}  // namespace quadratic::console
