// The number printer on any bit pattern and precision: within its buffer; the specials told by
// their bits; every canonical value the C library's correctly rounded %g up to 19 digits, and the
// 19-digit value beyond; a float at 9 digits or more reads back as the same float; a non-canonical
// pattern prints as its canonical equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/number_text.h"
#include "tests/support/single_bits.h"

namespace {

using quadratic::arith::Extended;
using quadratic::console::render_number;
constexpr std::uint64_t kIntegerBit = 0x8000000000000000u;

void check(bool ok) {
    if (!ok) std::abort();
}

std::string render(Extended value, int precision) {
    const auto text = render_number(value, precision);
    check(text.size <= 42 && text.size < sizeof text.bytes);
    return std::string(text.view());
}

int effective(int precision) { return precision < 1 ? 1 : precision > 40 ? 40 : precision; }

bool special_text(const std::string& text, Extended value) {
    if (value.exp() != 0x7FFF) return false;
    const bool infinity = (value.sig & ~kIntegerBit) == 0;
    const char* expected = infinity ? (value.sign() ? "-INF" : "+INF")
                                    : (value.sign() ? "-NAN" : "+NAN");
    return text == expected;
}

// The same value with the integer bit set where the exponent allows it.
Extended canonical(Extended v) {
    std::uint16_t exp = v.exp();
    std::uint64_t sig = v.sig;
    if (exp == 0) return Extended::make(v.sign(), (sig & kIntegerBit) ? 1 : 0, sig);
    while (!(sig & kIntegerBit) && exp > 1) {
        sig <<= 1;
        --exp;
    }
    if (!(sig & kIntegerBit)) exp = 0;  // exponent 1 and 0 share a scale
    return Extended::make(v.sign(), exp, sig);
}

#if defined(__i386__) || defined(__x86_64__)
long double host(Extended v) {
    long double x = 0;
    std::memcpy(&x, &v.sig, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &v.sign_exp, 2);
    return x;
}
std::string printf_text(Extended v, int precision) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.*Lg", precision, host(v));
    return buffer;
}
#endif

void check_float(std::uint32_t bits, int precision) {
    const Extended value = quadratic::testing::widen_single(bits);
    const std::string text = render(value, precision);
    if ((bits & 0x7F800000u) == 0x7F800000u) return check(special_text(text, value));
    if ((bits & 0x7FFFFFFFu) == 0) return check(text == "0");
    const int p = effective(precision);
    if (precision == 6) check(text.size() <= 12);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (p <= 19) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*g", p, static_cast<double>(f));
        check(text == buffer);
    }
    if (p >= 9) {
        const float back = std::strtof(text.c_str(), nullptr);
        check(std::memcmp(&back, &f, sizeof f) == 0);
    }
}

void check_extended(Extended value, int precision) {
    const std::string text = render(value, precision);
    if (value.exp() == 0x7FFF) return check(special_text(text, value));
    if (value.exp() == 0 && value.sig == 0) return check(text == "0");
    const Extended c = canonical(value);
    if (c.sig == 0) return;  // a pseudo-zero: an exponent over no bits
    if (!(c == value)) return check(text == render(c, precision));
    const int p = effective(precision);
#if defined(__i386__) || defined(__x86_64__)
    if (p <= 19) check(text == printf_text(value, p));
#endif
    if (p > 19)
        check(std::strtold(text.c_str(), nullptr) ==
              std::strtold(render(value, 19).c_str(), nullptr));
}

}  // namespace

// The first byte is the precision (as a signed byte, so that values below 1 are tried); then four
// bytes of a float, or ten of an extended value (significand, then sign and exponent).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const int precision = static_cast<std::int8_t>(data[0]);
    if (size < 11) {
        std::uint32_t bits;
        std::memcpy(&bits, data + 1, 4);
        check_float(bits, precision);
        check_float(bits, 6);
        return 0;
    }
    Extended value;
    std::memcpy(&value.sig, data + 1, 8);
    std::memcpy(&value.sign_exp, data + 9, 2);
    check_extended(value, precision);
    return 0;
}
