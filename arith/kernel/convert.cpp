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
        return widen_nan(sign, fraction, f.sig_bits - 1, flags);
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

std::uint64_t narrow_nan(Extended nan, Format f) {
    return kernel::narrow_nan(nan, f.sig_bits, f.exp_bits);
}

// Rounds to the format by the rounding field alone and checks the format's exponent range.
std::uint64_t store(Extended a, Format f, Rounding r, std::uint16_t& flags) {
    const std::uint64_t sign = static_cast<std::uint64_t>(a.sign()) << f.sign_shift();
    const std::uint64_t exp_field_max = static_cast<std::uint64_t>(f.exp_max()) << (f.sig_bits - 1);
    const int align = 64 - f.sig_bits;
    // A normal value that the format holds exactly is stored as it is and raises nothing.
    const std::int32_t exp = static_cast<std::int32_t>(a.exp()) - kExtendedBias + f.bias();
    if ((a.sig & kIntegerBit) != 0 && a.exp() != 0 && exp >= 1 && exp < f.exp_max() &&
        (a.sig & ((1ull << align) - 1)) == 0)
        return sign | (static_cast<std::uint64_t>(exp) << (f.sig_bits - 1)) |
               ((a.sig >> align) & f.fraction_mask());
    switch (classify(a)) {
        case Kind::unsupported: return narrow_nan(invalid_operation(flags), f);
        case Kind::signalling_nan: flags |= kInvalid; return narrow_nan(a, f);
        case Kind::quiet_nan: return narrow_nan(a, f);
        case Kind::infinity: return sign | exp_field_max;
        case Kind::zero: return sign;
        default: break;
    }

    const Unpacked u = unpack(a);
    const Rounded z = round_significand(u.sign, u.exp - kExtendedBias + f.bias(), u.sig, 0,
                                        (1ull << align) - 1, f.exp_max(), r, flags);
    // A denormal carried up to the integer bit lands on the exponent field's lowest bit, as the
    // smallest normal value.
    return sign | (static_cast<std::uint64_t>(z.exp) << (f.sig_bits - 1)) |
           ((z.sig >> align) & f.fraction_mask());
}

}  // namespace

Extended from_single(std::uint32_t bits, std::uint16_t& flags) {
    return load(bits, kSingle, flags);
}
Extended from_double(std::uint64_t bits, std::uint16_t& flags) {
    return load(bits, kDouble, flags);
}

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
std::uint64_t to_double(Extended a, Rounding r, std::uint16_t& flags) {
    return store(a, kDouble, r, flags);
}

}  // namespace quadratic::arith::kernel
