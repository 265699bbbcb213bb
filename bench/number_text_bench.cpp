// Rendering single-precision values at precision 6: render_number beside the C library's
// snprintf("%.6g") and std::to_chars(general, 6), on one seeded sample of finite nonzero patterns.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "console/number_text.h"
#include "tests/support/single_bits.h"

namespace {

// Times three ways of turning a float into text with six significant digits. sample() supplies one
// shared list of bit patterns, and each benchmark converts it to the input type of its own
// formatter before the timed loop starts. Each iteration then formats one value, and the index
// wraps round the list, so the iteration count is also the item count.
constexpr std::size_t kSampleSize = 1 << 16;

const std::vector<std::uint32_t>& sample() {
    static const std::vector<std::uint32_t> bits = [] {
        std::mt19937 generator(20240601);
        std::vector<std::uint32_t> result;
        // Loops on the size reached, not on the number of draws, because infinities, NaNs and
        // zeros of both signs are thrown away; subnormals stay in.
        while (result.size() < kSampleSize) {
            const std::uint32_t b = generator();
            const bool special = (b & 0x7F800000u) == 0x7F800000u;
            if (!special && (b & 0x7FFFFFFFu) != 0) result.push_back(b);
        }
        return result;
    }();
    return bits;
}

float as_float(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void BM_render_number(benchmark::State& state) {
    std::vector<quadratic::arith::Extended> values;
    for (std::uint32_t b : sample()) values.push_back(quadratic::testing::widen_single(b));
    std::size_t i = 0;
    for (auto _ : state) {
        const quadratic::console::NumberText text =
            quadratic::console::render_number(values[i++ % kSampleSize], 6);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_snprintf(benchmark::State& state) {
    // A float passed to a variadic function is promoted to double, so the widening, which is
    // exact, is done here outside the timing.
    std::vector<double> values;
    for (std::uint32_t b : sample()) values.push_back(as_float(b));
    std::size_t i = 0;
    // Ample room: the longest text has 12 characters, as in -3.40282e+38, plus the terminator.
    char buffer[64];
    for (auto _ : state) {
        const int size = std::snprintf(buffer, sizeof buffer, "%.6g", values[i++ % kSampleSize]);
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_to_chars(benchmark::State& state) {
    // Kept as float so that the float overload of std::to_chars is the one timed.
    std::vector<float> values;
    for (std::uint32_t b : sample()) values.push_back(as_float(b));
    std::size_t i = 0;
    char buffer[64];
    for (auto _ : state) {
        const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer,
                                                          values[i++ % kSampleSize],
                                                          std::chars_format::general, 6);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_render_number);
BENCHMARK(BM_snprintf);
BENCHMARK(BM_to_chars);

}  // namespace

BENCHMARK_MAIN();
