// Loads into the extended format, which are exact, and stores to single and double precision.
#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

// An IEEE binary format narrower than extended.
struct Format {
    int sig_bits;  // including the hidden integer bit
    int exp_bits;
    std::int32_t bias() const { return (1 << (exp_bits - 1)) - 1; }
    std::int32_t exp_max() const { return (1 << exp_bits) - 1; }
    std::uint64_t fraction_mask() const { return (1ull << (sig_bits - 1)) - 1; }
    int sign_shift() const { return sig_bits - 1 + exp_bits; }
};
constexpr Format kSingle{24, 8};
constexpr Format kDouble{53, 11};

Extended load(std::uint64_t bits, Format f, std::uint16_t& flags) {
    const bool sign = ((bits >> f.sign_shift()) & 1) != 0;
    const std::int32_t exp = static_cast<std::int32_t>((bits >> (f.sig_bits - 1)) & f.exp_max());
    const std::uint64_t fraction = bits & f.fraction_mask();
    const int align = 64 - f.sig_bits;  // from the format's fraction to the extended significand
    if (exp == f.exp_max()) {
        if (fraction == 0) return infinity(sign);
        const Extended nan = Extended::make(sign, kExtendedExpMax, kIntegerBit | (fraction << align));
        if (classify(nan) == Kind::signalling_nan) flags |= kInvalid;
        return quieten(nan);
    }
    if (exp == 0) {
        if (fraction == 0) return zero(sign);
        flags |= kDenormal;
        const int shift = std::countl_zero(fraction);
        // fraction * 2^(1 - bias - (sig_bits - 1)) written as sig * 2^(e - kExtendedBias - 63).
        const std::int32_t e = kExtendedBias + 63 + 1 - f.bias() - (f.sig_bits - 1) - shift;
        return Extended::make(sign, static_cast<std::uint16_t>(e), fraction << shift);
    }
    return Extended::make(sign, static_cast<std::uint16_t>(exp - f.bias() + kExtendedBias),
                          kIntegerBit | (fraction << align));
}

// Rounds to the format by the rounding field alone and checks the format's exponent range.
std::uint64_t store(Extended a, Format f, Rounding r, std::uint16_t& flags) {
    const std::uint64_t sign = static_cast<std::uint64_t>(a.sign()) << f.sign_shift();
    const std::uint64_t exp_field_max = static_cast<std::uint64_t>(f.exp_max()) << (f.sig_bits - 1);
    const std::uint64_t quiet_bit = 1ull << (f.sig_bits - 2);
    const int align = 64 - f.sig_bits;
    const Kind ka = classify(a);
    switch (ka) {
        case Kind::unsupported:
            flags |= kInvalid;
            return (1ull << f.sign_shift()) | exp_field_max | quiet_bit;
        case Kind::signalling_nan:
        case Kind::quiet_nan:
            if (ka == Kind::signalling_nan) flags |= kInvalid;
            return sign | exp_field_max | quiet_bit | ((a.sig >> align) & f.fraction_mask());
        case Kind::infinity:
            return sign | exp_field_max;
        case Kind::zero:
            return sign;
        default:
            break;
    }

    const Unpacked u = unpack(a);
    const std::uint16_t mode = r.mode();
    const std::uint64_t drop = (1ull << align) - 1;
    const std::uint64_t unit = drop + 1;
    const std::uint64_t half = unit >> 1;
    std::int32_t exp = u.exp - kExtendedBias + f.bias();
    std::uint64_t sig = u.sig;

    if (exp >= 1) {
        const std::uint64_t bits = sig & drop;
        if (bits != 0) {
            flags |= kPrecision;
            if (rounds_up(mode, u.sign, bits, half, (sig & unit) != 0)) {
                sig = (sig & ~drop) + unit;
                if (sig == 0) {
                    sig = kIntegerBit;
                    ++exp;
                }
            }
        }
        if (exp < f.exp_max()) {
            return sign | (static_cast<std::uint64_t>(exp) << (f.sig_bits - 1)) |
                   ((sig >> align) & f.fraction_mask());
        }
        flags |= kOverflow | kPrecision;
        const bool to_infinity = mode == kRoundNearest || (mode == kRoundUp && !u.sign) ||
                                 (mode == kRoundDown && u.sign);
        return to_infinity ? sign | exp_field_max : sign | (exp_field_max - 1);
    }

    // Tininess after rounding, as for register results.
    const bool tiny = exp < 0 || (sig | drop) != ~0ull ||
                      !rounds_up(mode, u.sign, sig & drop, half, (sig & unit) != 0);
    sig = shift_right_jam(sig, static_cast<std::uint32_t>(1 - exp));
    const std::uint64_t bits = sig & drop;
    if (tiny && (bits != 0 || r.underflow_trapped())) flags |= kUnderflow;
    if (bits != 0) {
        flags |= kPrecision;
        sig = rounds_up(mode, u.sign, bits, half, (sig & unit) != 0) ? (sig & ~drop) + unit
                                                                     : sig & ~drop;
    }
    // A carry into the integer position lands on the exponent field's lowest bit: the smallest
    // normal value.
    return sign | (sig >> align);
}

}  // namespace

Extended from_single(std::uint32_t bits, std::uint16_t& flags) { return load(bits, kSingle, flags); }
Extended from_double(std::uint64_t bits, std::uint16_t& flags) { return load(bits, kDouble, flags); }

Extended from_int(std::int32_t value) {
    if (value == 0) return zero(false);
    const bool sign = value < 0;
    const std::uint64_t magnitude =
        sign ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
             : static_cast<std::uint64_t>(value);
    const int shift = std::countl_zero(magnitude);
    return Extended::make(sign, static_cast<std::uint16_t>(kExtendedBias + 63 - shift),
                          magnitude << shift);
}

std::uint32_t to_single(Extended a, Rounding r, std::uint16_t& flags) {
    return static_cast<std::uint32_t>(store(a, kSingle, r, flags));
}
std::uint64_t to_double(Extended a, Rounding r, std::uint16_t& flags) { return store(a, kDouble, r, flags); }

}  // namespace quadratic::arith::kernel
