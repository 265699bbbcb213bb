// Tests of whole reads and runs of bytes sixteen at a time, in the vector registers of the targets
// that have them: x86 with SSE2, ARM with NEON, WebAssembly with its 128-bit vectors, POWER with
// AltiVec.  Elsewhere the compiler would spell a 16-byte vector out byte by byte, slower than the
// word-at-a-time code that those targets keep: kByteVectors is false there and nothing below
// exists.  Each test only says yes or no about a whole range; where it says no, the caller's own
// exact code takes the range, so the bytes delivered never depend on which path looked at them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) &&                         \
    (defined(__SSE2__) || defined(__ARM_NEON) || defined(__aarch64__) || \
     defined(__wasm_simd128__) || defined(__ALTIVEC__) || defined(__VSX__))
#define QUADRATIC_BYTE_VECTORS 1
#else
#define QUADRATIC_BYTE_VECTORS 0
#endif

namespace quadratic::console {

inline constexpr bool kByteVectors = QUADRATIC_BYTE_VECTORS != 0;

// Bounds of a range of bytes: every byte of it lies within [least, most].  The default bounds any.
struct ByteBounds {
    std::uint8_t least = 0x00;
    std::uint8_t most = 0xFF;

    constexpr bool within(std::uint8_t low, std::uint8_t high) const {
        return least >= low && most <= high;
    }
};

#if QUADRATIC_BYTE_VECTORS
namespace vectors {

using Bytes = std::uint8_t __attribute__((vector_size(16)));
inline constexpr std::size_t kWidth = sizeof(Bytes);
// The blocks that a run is tested in: four vectors, one answer.
inline constexpr std::size_t kBlock = 4 * kWidth;

inline Bytes load(const std::uint8_t* p) {
    Bytes v;
    std::memcpy(&v, p, kWidth);
    return v;
}
inline Bytes splat(std::uint8_t byte) { return Bytes{} + byte; }
inline Bytes lowest(Bytes a, Bytes b) { return a < b ? a : b; }
inline Bytes highest(Bytes a, Bytes b) { return a > b ? a : b; }
// Whether any byte of v is nonzero.
inline bool any(Bytes v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, kWidth);
    return (halves[0] | halves[1]) != 0;
}
// The least of the sixteen bytes of v: halved within each 64-bit half by shifts, then the two
// halves.  The shifts move bytes towards the lower end of a half, which is its first byte in
// memory on a little-endian target and its last on a big-endian one.
inline std::uint8_t least_of(Bytes v) {
    using Halves = std::uint64_t __attribute__((vector_size(16)));
    v = lowest(v, reinterpret_cast<Bytes>(reinterpret_cast<Halves>(v) >> 32));
    v = lowest(v, reinterpret_cast<Bytes>(reinterpret_cast<Halves>(v) >> 16));
    v = lowest(v, reinterpret_cast<Bytes>(reinterpret_cast<Halves>(v) >> 8));
    const auto halves = reinterpret_cast<Halves>(v);
    v = lowest(v, reinterpret_cast<Bytes>(__builtin_shufflevector(halves, halves, 1, 0)));
    return v[std::endian::native == std::endian::little ? 0 : 7];
}

// The least and the greatest byte of p[0..n), n at least kWidth, a block and then a vector at a
// time, the last vector overlapping bytes already looked at.
inline ByteBounds bounds(const std::uint8_t* p, std::size_t n) {
    Bytes least = load(p + n - kWidth);
    Bytes most = least;
    std::size_t at = 0;
    for (; at + kBlock <= n; at += kBlock) {
        const Bytes a = load(p + at), b = load(p + at + kWidth);
        const Bytes c = load(p + at + 2 * kWidth), d = load(p + at + 3 * kWidth);
        least = lowest(least, lowest(lowest(a, b), lowest(c, d)));
        most = highest(most, highest(highest(a, b), highest(c, d)));
    }
    for (; at + kWidth <= n; at += kWidth) {
        const Bytes a = load(p + at);
        least = lowest(least, a);
        most = highest(most, a);
    }
    return ByteBounds{least_of(least), static_cast<std::uint8_t>(~least_of(~most))};
}

// The bytes of v less Low: each at most High - Low exactly when it lay within [Low, High].
template <std::uint8_t Low>
inline Bytes offsets(Bytes v) {
    return v - splat(Low);
}
// Whether any byte of v is above Limit.
template <std::uint8_t Limit>
inline bool any_above(Bytes v) {
    if constexpr (Limit == 0)
        return any(v);
    else
        return any(highest(v, splat(Limit)) ^ splat(Limit));
}

// The four vectors of the block at p, each byte less Low, reduced place by place to one vector of
// their greatest bytes.
template <std::uint8_t Low>
inline Bytes block_most(const std::uint8_t* p) {
    return highest(highest(offsets<Low>(load(p)), offsets<Low>(load(p + kWidth))),
                   highest(offsets<Low>(load(p + 2 * kWidth)), offsets<Low>(load(p + 3 * kWidth))));
}

// Whether every byte of p[0..n), n at least kWidth, lies within [Low, High]: the greatest byte
// less Low, found as `bounds` finds it.
template <std::uint8_t Low, std::uint8_t High>
bool all_within(const std::uint8_t* p, std::size_t n) {
    static_assert(Low <= High);
    Bytes most = offsets<Low>(load(p + n - kWidth));
    std::size_t at = 0;
    for (; at + kBlock <= n; at += kBlock) most = highest(most, block_most<Low>(p + at));
    for (; at + kWidth <= n; at += kWidth) most = highest(most, offsets<Low>(load(p + at)));
    return !any_above<High - Low>(most);
}

// The bytes of the whole blocks at the start of p[0..n) whose bytes all lie within [Low, High]: a
// multiple of kBlock, which stops at the first block holding another byte.
template <std::uint8_t Low, std::uint8_t High>
std::size_t blocks_within(const std::uint8_t* p, std::size_t n) {
    static_assert(Low <= High);
    std::size_t at = 0;
    for (; at + kBlock <= n; at += kBlock) {
        const Bytes most = block_most<Low>(p + at);
        if (any_above<High - Low>(most)) break;
    }
    return at;
}

}  // namespace vectors
#endif

}  // namespace quadratic::console
