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

// On x86-64 a long read may also be bounded 32 bytes at a time with AVX2, where the processor has
// it and the system saves its registers: `long_bounds` asks the processor once, at its first
// call, and takes that path from then on.  Nothing else is compiled for AVX2.
#if QUADRATIC_BYTE_VECTORS && defined(__x86_64__)
#define QUADRATIC_WIDE_BYTE_VECTORS 1
#else
#define QUADRATIC_WIDE_BYTE_VECTORS 0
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

#if QUADRATIC_WIDE_BYTE_VECTORS
// The two ways to bound a long read.
enum class BoundsPath : std::uint8_t { unchosen, sixteen, thirty_two };
// The way `long_bounds` takes: unchosen until its first call.  Tests set it to force either way.
inline constinit BoundsPath long_bounds_path = BoundsPath::unchosen;

inline constexpr std::size_t kWideWidth = 32;
inline constexpr std::size_t kWideBlock = 8 * kWideWidth;

// Whether the processor runs AVX2 and the system saves the 256-bit registers across a switch:
// CPUID leaf 7 EBX bit 5, leaf 1 ECX bit 27 (OSXSAVE) and bit 28 (AVX), and XCR0 bits 1 and 2
// (the SSE and AVX state), read with XGETBV only where OSXSAVE says that it exists.
[[gnu::cold, gnu::noinline]] inline bool processor_has_avx2() {
    const auto cpuid = [](std::uint32_t leaf, std::uint32_t(&r)[4]) {
        __asm__("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(leaf), "c"(0u));
    };
    std::uint32_t r[4];
    cpuid(0, r);
    if (r[0] < 7) return false;
    cpuid(1, r);
    constexpr std::uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((r[2] & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
    std::uint32_t xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0u));
    if ((xcr0 & 6u) != 6u) return false;
    cpuid(7, r);
    return (r[1] & (1u << 5)) != 0;
}

// `bounds` apart, for the processors without AVX2.
[[gnu::noinline]] inline ByteBounds sixteen_bounds(const std::uint8_t* p, std::size_t n) {
    return bounds(p, n);
}

[[gnu::cold, gnu::noinline]] inline BoundsPath choose_long_bounds_path() {
    long_bounds_path = processor_has_avx2() ? BoundsPath::thirty_two : BoundsPath::sixteen;
    return long_bounds_path;
}

// The 32-byte vectors, which only functions compiled for AVX2 take or pass, so that no other code
// is compiled for it.
using Wide = std::uint8_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline Wide wide_load(const std::uint8_t* p) {
    Wide v;
    std::memcpy(&v, p, kWideWidth);
    return v;
}
__attribute__((target("avx2"))) inline Wide wide_lowest(Wide a, Wide b) { return a < b ? a : b; }
__attribute__((target("avx2"))) inline Wide wide_highest(Wide a, Wide b) { return a > b ? a : b; }

// The least of the 32 bytes of v: the least of its two halves, then with PHMINPOSUW, the least
// 16-bit pair once each pair holds the lesser of its two bytes, zero-extended.
__attribute__((target("avx2"))) inline std::uint8_t wide_least_of(Wide v) {
    using Pairs = std::uint16_t __attribute__((vector_size(16)));
    using Shorts = short __attribute__((vector_size(16)));
    const Bytes low =
        __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const Bytes high = __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                               28, 29, 30, 31);
    const Bytes halves = lowest(low, high);
    const Bytes pairs =
        lowest(halves, reinterpret_cast<Bytes>(reinterpret_cast<Pairs>(halves) >> 8));
    const Shorts least = __builtin_ia32_phminposuw128(reinterpret_cast<Shorts>(pairs));
    return static_cast<std::uint8_t>(least[0]);
}

// `bounds` 32 bytes at a time, n at least kWideWidth: a block of eight vectors at a time, then a
// vector, the last one overlapping bytes already looked at.
__attribute__((target("avx2"))) inline ByteBounds wide_bounds(const std::uint8_t* p,
                                                              std::size_t n) {
    Wide least = wide_load(p + n - kWideWidth);
    Wide most = least;
    std::size_t at = 0;
    for (; at + kWideBlock <= n; at += kWideBlock) {
        Wide pair_least[4], pair_most[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const Wide a = wide_load(p + at + 2 * i * kWideWidth);
            const Wide b = wide_load(p + at + (2 * i + 1) * kWideWidth);
            pair_least[i] = wide_lowest(a, b);
            pair_most[i] = wide_highest(a, b);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            pair_least[i] = wide_lowest(pair_least[i], pair_least[i + 2]);
            pair_most[i] = wide_highest(pair_most[i], pair_most[i + 2]);
        }
        least = wide_lowest(least, wide_lowest(pair_least[0], pair_least[1]));
        most = wide_highest(most, wide_highest(pair_most[0], pair_most[1]));
    }
    for (; at + kWideWidth <= n; at += kWideWidth) {
        const Wide a = wide_load(p + at);
        least = wide_lowest(least, a);
        most = wide_highest(most, a);
    }
    return ByteBounds{wide_least_of(least), static_cast<std::uint8_t>(~wide_least_of(~most))};
}
#endif

// The bounds of a long read, n at least 32: with AVX2 where the processor has it, else as `bounds`.
// Either way gives the same bounds.
inline ByteBounds long_bounds(const std::uint8_t* p, std::size_t n) {
#if QUADRATIC_WIDE_BYTE_VECTORS
    BoundsPath path = long_bounds_path;
    if (path == BoundsPath::unchosen) [[unlikely]]
        path = choose_long_bounds_path();
    if (path == BoundsPath::thirty_two) [[likely]]
        return wide_bounds(p, n);
    return sixteen_bounds(p, n);
#else
    return bounds(p, n);
#endif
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
