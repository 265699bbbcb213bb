// The unit's words as its operations and their kernels share them: the exception bits of the status
// word (also the mask bits of the control word), the control word's fields, and what a comparison
// finds.
#pragma once

#include <cstdint>

namespace quadratic::arith {

// Exception flags, as in the status word and as the mask bits of the control word.
enum Exception : std::uint16_t {
    kInvalid = 0x01,
    kDenormal = 0x02,
    kZeroDivide = 0x04,
    kOverflow = 0x08,
    kUnderflow = 0x10,
    kInexact = 0x20,
};
inline constexpr std::uint16_t kAllExceptions = 0x3F;

// Control word fields.
inline constexpr std::uint16_t kPrecisionControlMask = 0x0300;
inline constexpr std::uint16_t kPrecision24 = 0x0000;
inline constexpr std::uint16_t kPrecision53 = 0x0200;
inline constexpr std::uint16_t kPrecision64 = 0x0300;
inline constexpr std::uint16_t kRoundingControlMask = 0x0C00;
inline constexpr std::uint16_t kRoundNearest = 0x0000;
inline constexpr std::uint16_t kRoundDown = 0x0400;
inline constexpr std::uint16_t kRoundUp = 0x0800;
inline constexpr std::uint16_t kRoundTowardZero = 0x0C00;

// The control word that the unit holds after init (FNINIT): all masked, 64 bits, nearest.
inline constexpr std::uint16_t kInitControlWord = 0x037F;

// The outcome of a comparison (FCOM): unordered when an operand is a NaN.
enum class Ordering { less, equal, greater, unordered };

}  // namespace quadratic::arith
