// The x86 choices about NaNs, in one place: the NaN that an invalid operation gives, how a NaN is
// quieted, which of two NaN operands wins, how a NaN narrows to a single or a double and widens
// back.  Everything else in the kernels handles NaNs only through these.
#pragma once

#include <cstdint>

#include "arith/control.h"
#include "arith/extended.h"
#include "arith/kernel/kind.h"

namespace quadratic::arith::kernel {

// The unit's default NaN ("real indefinite"): negative, quiet, significand 0xC000000000000000.
inline constexpr Extended kDefaultNaN = Extended::make(true, kExtendedExpMax, 0xC000000000000000u);

// A NaN is quieted by setting its quiet bit; sign and payload stay.
constexpr Extended quieten(Extended nan) { return Extended{nan.sign_exp, nan.sig | kQuietBit}; }

// A single or double NaN widened: its fraction field (fraction_bits wide) goes to the top of the
// significand below the integer bit, and the result is quiet; a signalling source raises invalid.
constexpr Extended widen_nan(bool sign, std::uint64_t fraction, int fraction_bits,
                             std::uint16_t& flags) {
    const Extended nan =
        Extended::make(sign, kExtendedExpMax, kIntegerBit | (fraction << (63 - fraction_bits)));
    if ((nan.sig & kQuietBit) == 0) flags |= kInvalid;
    return quieten(nan);
}

// A NaN narrowed to a format of sig_bits (the hidden bit included) and exp_bits: the sign, the
// quiet bit set, the top of the significand kept.
constexpr std::uint64_t narrow_nan(Extended nan, int sig_bits, int exp_bits) {
    const std::uint64_t sign = static_cast<std::uint64_t>(nan.sign()) << (sig_bits - 1 + exp_bits);
    const std::uint64_t exp_field_max = ((std::uint64_t{1} << exp_bits) - 1) << (sig_bits - 1);
    const std::uint64_t quiet_bit = std::uint64_t{1} << (sig_bits - 2);
    const std::uint64_t fraction_mask = (std::uint64_t{1} << (sig_bits - 1)) - 1;
    return sign | exp_field_max | quiet_bit | ((nan.sig >> (64 - sig_bits)) & fraction_mask);
}

// Operand screening (nan.cpp), before an operation looks at its operands' values.  When an
// operand is a NaN or an unsupported encoding, sets z to the result and returns true:
// - an unsupported encoding (unnormal, pseudo-NaN, pseudo-infinity) gives the default NaN and
//   invalid, even beside a NaN;
// - of two NaNs of one kind (both quiet or both signalling) the larger significand wins, on equal
//   significands the positive one; a quiet NaN wins over a signalling one;
// - the result is always quiet, and a signalling operand raises invalid.
bool screen_operands(Extended a, Kind ka, Extended b, Kind kb, std::uint16_t& flags, Extended& z);
bool screen_operand(Extended a, Kind ka, std::uint16_t& flags, Extended& z);

}  // namespace quadratic::arith::kernel
