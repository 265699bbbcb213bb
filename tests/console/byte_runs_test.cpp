// The in-place copies and searches of short byte runs, against byte-at-a-time references.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "console/byte_runs.h"
#include "console/byte_vectors.h"
#include "tests/support/bounds_paths.h"
#include "tests/support/seed.h"
#include "tests/support/splitmix.h"

namespace quadratic::console {
namespace {

unsigned first_by_bytes(const std::uint8_t* p, std::uint8_t byte) {
    for (unsigned i = 0; i < 8; ++i)
        if (p[i] == byte) return i;
    return 8;
}

// Every value at every place, after every value at the place before: a byte one above the one
// searched for, just before it, is where a borrow between bytes would give a false mark.
TEST(ByteRuns, FirstInWordFindsTheFirstEqualByteOfEveryWord) {
    for (const std::uint8_t searched : {std::uint8_t{0x0A}, std::uint8_t{0x00}, std::uint8_t{0x0D},
                                        std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
        for (unsigned place = 0; place < 8; ++place) {
            for (unsigned before = 0; before < 256; ++before) {
                for (unsigned value = 0; value < 256; ++value) {
                    std::array<std::uint8_t, 8> bytes;
                    bytes.fill(static_cast<std::uint8_t>(searched ^ 0x55));
                    if (place > 0) bytes[place - 1] = static_cast<std::uint8_t>(before);
                    bytes[place] = static_cast<std::uint8_t>(value);
                    std::uint64_t word;
                    std::memcpy(&word, bytes.data(), 8);
                    ASSERT_EQ(first_in_word(word, searched), first_by_bytes(bytes.data(), searched))
                        << "searched " << unsigned{searched} << " place " << place << " before "
                        << before << " value " << value;
                }
            }
        }
    }
}

TEST(ByteRuns, FirstInWordOnRandomWords) {
    const auto seed = std::random_device{}();
    std::mt19937_64 random(seed);
    for (int i = 0; i < 200000; ++i) {
        std::array<std::uint8_t, 8> bytes;
        const std::uint64_t bits = random();
        std::memcpy(bytes.data(), &bits, 8);
        // Small byte values, so that equal bytes and their neighbours come up often.
        for (auto& b : bytes) b &= 0x0F;
        const auto searched = static_cast<std::uint8_t>(random() & 0x0F);
        std::uint64_t word;
        std::memcpy(&word, bytes.data(), 8);
        ASSERT_EQ(first_in_word(word, searched), first_by_bytes(bytes.data(), searched))
            << "seed " << seed;
    }
}

// Every length up to twice the short limit: the bytes copied, none written past the end.
TEST(ByteRuns, CopiesAndSearchesEveryLength) {
    std::array<std::uint8_t, 2 * kShortRun + 8> source;
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t n = 0; n <= 2 * kShortRun; ++n) {
        std::array<std::uint8_t, 2 * kShortRun + 8> to;
        to.fill(0xEE);
        if (n <= kShortRun)
            copy_short(to.data(), source.data(), n);
        else
            copy_bytes(to.data(), source.data(), n);
        for (std::size_t i = 0; i < to.size(); ++i)
            ASSERT_EQ(to[i], i < n ? source[i] : 0xEE) << "length " << n << " byte " << i;

        for (std::size_t at = 0; at <= n; ++at) {
            std::array<std::uint8_t, 2 * kShortRun + 8> text;
            text.fill(0x20);
            if (at < n) text[at] = 0x0D;
            std::uint8_t* found = find_byte(text.data(), 0x0D, n);
            ASSERT_EQ(found, at < n ? text.data() + at : nullptr) << "length " << n << " at " << at;
        }
    }
}

// Seeded random blocks for the tests of whole ranges: every length up to past a get area, at a
// random offset from an aligned start, a filler of one kind and one special byte at every place.
class RangeCases {
public:
    static constexpr std::size_t kLongest = 600;
    static constexpr std::size_t kOffsets = 32;

    explicit RangeCases(std::uint64_t seed) : random_(seed) {}

    // Fills a block of n bytes at a random offset, the special byte at `place` (none at n), and
    // returns its start.
    const std::uint8_t* fill(std::size_t n, std::size_t place) {
        std::uint8_t* p = storage_.data() + random_.below(kOffsets);
        const std::uint32_t kind = random_.below(6);
        for (std::size_t i = 0; i < n; ++i) p[i] = filler(kind);
        if (place < n) p[place] = kSpecials[random_.below(sizeof kSpecials)];
        return p;
    }

private:
    // Bytes around every limit that the vector tests compare with: the end byte and the carriage
    // return, their neighbours, the ends of the digits and of the byte range, the blank.
    static constexpr std::uint8_t kSpecials[] = {0x1A, 0x0D, 0x1B, 0x19, 0x0C, 0x0E, 0x00, 0xFF,
                                                 0x0A, 0x2F, 0x3A, 0x30, 0x39, 0x20, 0x1F, 0x21};
    std::uint8_t filler(std::uint32_t kind) {
        switch (kind) {
            case 0: return 0x20;
            case 1: return 0x0D;
            case 2: return 0x30;
            case 3: return static_cast<std::uint8_t>('0' + random_.below(10));
            case 4: return static_cast<std::uint8_t>(0x1B + random_.below(0xE5));
            default: return static_cast<std::uint8_t>(random_.below(256));
        }
    }

    testing::SplitMix64 random_;
    std::array<std::uint8_t, kLongest + kOffsets> storage_{};
};

// Whether every byte of p[0..n) lies within [low, high], one at a time.
bool within_by_bytes(const std::uint8_t* p, std::size_t n, std::uint8_t low, std::uint8_t high) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < low || p[i] > high) return false;
    return true;
}

// The comparison of a run with one byte, by the C library and where there are vector registers
// in them, against the bytes one at a time.
TEST(ByteRuns, AllBytesAreAgreesWithTheBytesOneAtATime) {
    const std::uint64_t seed = testing::test_seed(0x5EED0001);
    RangeCases cases(seed);
    for (std::size_t n = 0; n <= RangeCases::kLongest; ++n) {
        for (std::size_t place = 0; place <= n; ++place) {
            const std::uint8_t* p = cases.fill(n, place);
            const bool blanks = within_by_bytes(p, n, 0x20, 0x20);
            const bool carriage_returns = within_by_bytes(p, n, 0x0D, 0x0D);
            ASSERT_EQ(all_bytes_are<0x20>(p, n), blanks) << "seed " << seed << " length " << n;
            ASSERT_EQ(plain::all_bytes_are<0x20>(p, n), blanks)
                << "seed " << seed << " length " << n;
            ASSERT_EQ(all_bytes_are<0x0D>(p, n), carriage_returns)
                << "seed " << seed << " length " << n;
            ASSERT_EQ(plain::all_bytes_are<0x0D>(p, n), carriage_returns)
                << "seed " << seed << " length " << n;
        }
    }
}

#if QUADRATIC_BYTE_VECTORS
// The whole-range tests in the vector registers against the bytes one at a time: the least and the
// greatest byte, the tests of a range of bytes, and the blocks of 64 at the start that pass them.
TEST(ByteVectors, RangeTestsAgreeWithTheBytesOneAtATime) {
    const std::uint64_t seed = testing::test_seed(0x5EED0002);
    RangeCases cases(seed);
    for (std::size_t n = vectors::kWidth; n <= RangeCases::kLongest; ++n) {
        for (std::size_t place = 0; place <= n; ++place) {
            const std::uint8_t* p = cases.fill(n, place);
            std::uint8_t least = 0xFF, most = 0x00;
            std::size_t digit_blocks = 0, blank_blocks = 0;
            bool digits_so_far = true, blanks_so_far = true;
            for (std::size_t i = 0; i < n; ++i) {
                least = std::min(least, p[i]);
                most = std::max(most, p[i]);
                digits_so_far = digits_so_far && p[i] >= '0' && p[i] <= '9';
                blanks_so_far = blanks_so_far && p[i] == ' ';
                if ((i + 1) % vectors::kBlock == 0) {
                    if (digits_so_far) digit_blocks = i + 1;
                    if (blanks_so_far) blank_blocks = i + 1;
                }
            }
            const std::string where = "seed " + std::to_string(seed) + " length " +
                                      std::to_string(n) + " special at " + std::to_string(place);
            const ByteBounds bounds = vectors::bounds(p, n);
            ASSERT_EQ(bounds.least, least) << where;
            ASSERT_EQ(bounds.most, most) << where;
            ASSERT_EQ((vectors::all_within<'0', '9'>(p, n)), least >= '0' && most <= '9') << where;
            ASSERT_EQ((vectors::all_within<' ', ' '>(p, n)), least == ' ' && most == ' ') << where;
            ASSERT_EQ((vectors::all_within<0x1B, 0xFF>(p, n)), least > 0x1A) << where;
            ASSERT_EQ((vectors::blocks_within<'0', '9'>(p, n)), digit_blocks) << where;
            ASSERT_EQ((vectors::blocks_within<' ', ' '>(p, n)), blank_blocks) << where;
        }
    }
}

#if QUADRATIC_WIDE_BYTE_VECTORS
// The long reads' bounds by each path, forced in turn, against the bytes one at a time: every
// length from one 32-byte vector to past a get area, at random offsets from an aligned start, one
// special byte at every place.
TEST(ByteVectors, LongBoundsAreTheSameOnEitherPath) {
    const std::uint64_t seed = testing::test_seed(0x5EED0003);
    for (const auto path : testing::bounds_paths()) {
        const testing::BoundsPathForced forced(path);
        RangeCases cases(seed);
        for (std::size_t n = vectors::kWideWidth; n <= RangeCases::kLongest; ++n) {
            for (std::size_t place = 0; place <= n; ++place) {
                const std::uint8_t* p = cases.fill(n, place);
                const auto [least, most] = std::minmax_element(p, p + n);
                const ByteBounds bounds = vectors::long_bounds(p, n);
                const std::string where =
                    "seed " + std::to_string(seed) + " path " +
                    std::to_string(static_cast<int>(path)) + " length " + std::to_string(n) +
                    " special at " + std::to_string(place) + " offset " +
                    std::to_string(reinterpret_cast<std::uintptr_t>(p) % vectors::kWideWidth);
                ASSERT_EQ(bounds.least, *least) << where;
                ASSERT_EQ(bounds.most, *most) << where;
            }
        }
    }
    if (!vectors::processor_has_avx2()) GTEST_SKIP() << "no AVX2 here: only 16 bytes were tested";
}

// The processor is asked at the first long bounds, not before, and its answer agrees with the
// flags that Linux lists for it.
TEST(ByteVectors, TheFirstLongBoundsChooseThePathByTheProcessor) {
    const testing::BoundsPathForced forced(vectors::BoundsPath::unchosen);
    const std::uint8_t bytes[vectors::kWideWidth] = {0x41};
    const ByteBounds bounds = vectors::long_bounds(bytes, sizeof bytes);
    EXPECT_EQ(bounds.least, 0x00);
    EXPECT_EQ(bounds.most, 0x41);
    const bool wide = vectors::processor_has_avx2();
    EXPECT_EQ(vectors::long_bounds_path,
              wide ? vectors::BoundsPath::thirty_two : vectors::BoundsPath::sixteen);
    std::FILE* cpuinfo = std::fopen("/proc/cpuinfo", "r");
    if (cpuinfo == nullptr) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, cpuinfo)) > 0;)
        text.append(chunk, got);
    std::fclose(cpuinfo);
    const std::size_t flags = text.find("\nflags");
    if (flags == std::string::npos) GTEST_SKIP() << "no flags in /proc/cpuinfo";
    const std::string line = text.substr(flags, text.find('\n', flags + 1) - flags) + " ";
    EXPECT_EQ(wide, line.find(" avx2 ") != std::string::npos) << line;
}
#endif
#endif

}  // namespace
}  // namespace quadratic::console
