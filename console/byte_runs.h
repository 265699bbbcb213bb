// Copying and searching the short runs of bytes of the dialogue in place, without calling the C
// library: each C library function costs the dynamic linker a binding at its first call, more
// than the dialogue's own copies and searches (docs/performance.md).  Long runs are compared in
// the vector registers where the target has them (console/byte_vectors.h); other long copies and
// searches go to the C library, whose vector loops are the faster there.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/byte_vectors.h"

namespace quadratic::console {

inline constexpr std::size_t kShortRun = 64;

// Copies n bytes, n at most kShortRun, with fixed-size moves (two that overlap cover any length
// between a size and twice it), which the compiler expands in place.
inline void copy_short(std::uint8_t* to, const void* source, std::size_t n) {
    const auto* from = static_cast<const std::uint8_t*>(source);
    if (n >= 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        // No loop, which the compiler could turn back into a call of memcpy.
        to[0] = from[0];
        if (n > 1) to[1] = from[1];
        if (n > 2) to[2] = from[2];
    }
}

inline void copy_bytes(std::uint8_t* to, const void* from, std::size_t n) {
    if (n <= kShortRun)
        copy_short(to, from, n);
    else
        std::memcpy(to, from, n);
}

// The first byte equal to `byte` among p[0..n), or nullptr.
inline std::uint8_t* find_byte(std::uint8_t* p, std::uint8_t byte, std::size_t n) {
    if (n > kShortRun) return static_cast<std::uint8_t*>(std::memchr(p, byte, n));
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == byte) return p + i;
    return nullptr;
}

// A block of 512 bytes all equal to Byte, against which a long run is compared.
template <std::uint8_t Byte>
inline constexpr auto kFilledBlock = [] {
    std::array<std::uint8_t, 512> block{};
    for (std::uint8_t& b : block) b = Byte;
    return block;
}();

namespace plain {

// Whether the n bytes at p all equal Byte.  A long run is compared with a block of them by the C
// library, whose vector loop looks at many bytes an instruction.
template <std::uint8_t Byte>
inline bool all_bytes_are(const std::uint8_t* p, std::size_t n) {
    constexpr std::size_t kBlock = kFilledBlock<Byte>.size();
    for (; n > kBlock; p += kBlock, n -= kBlock)
        if (std::memcmp(p, kFilledBlock<Byte>.data(), kBlock) != 0) return false;
    return std::memcmp(p, kFilledBlock<Byte>.data(), n) == 0;
}

}  // namespace plain

// Whether the n bytes at p all equal Byte: in the vector registers where the target has them,
// else as plain::all_bytes_are.
template <std::uint8_t Byte>
inline bool all_bytes_are(const std::uint8_t* p, std::size_t n) {
#if QUADRATIC_BYTE_VECTORS
    if (n >= vectors::kWidth) return vectors::all_within<Byte, Byte>(p, n);
#endif
    return plain::all_bytes_are<Byte>(p, n);
}

// The place in memory order of the first of the eight bytes of word (as loaded from memory)
// that equals `byte`; 8 when none does.  Each byte is tested on its own (no borrow runs from one
// byte into the next), so the first mark is exact in either byte order.
inline unsigned first_in_word(std::uint64_t word, std::uint8_t byte) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t x = word ^ (0x0101010101010101u * byte);
    const std::uint64_t marks = ~(((x & kLow7) + kLow7) | x | kLow7);
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(marks)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(marks)) / 8;
}

}  // namespace quadratic::console
