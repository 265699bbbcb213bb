// The in-place copies and searches of short byte runs, against byte-at-a-time references.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "console/byte_runs.h"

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

}  // namespace
}  // namespace quadratic::console
