// The number reader beside the C library's strtof, on long lines of digits and on short numbers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arith/environment.h"
#include "console/byte_vectors.h"
#include "console/number_scan.h"

namespace {

using quadratic::console::kEndOfInput;

// The text as the stream buffer offers it: one character at a time, and runs of accepted
// characters a block of vectors (where the target has them) and a word at a time, as
// filebuf::consume_runs hands them from its get area.
class TextSource {
public:
    explicit TextSource(const std::string& text) : text_(text.c_str()), end_(text_ + text.size()) {}
    int sgetc() const { return text_ < end_ ? static_cast<unsigned char>(*text_) : kEndOfInput; }
    int snextc() {
        ++text_;
        return sgetc();
    }
    template <int Low = -1, int High = -1, class Accept, class AcceptsWord, class Take>
    int consume_runs(Accept accept, AcceptsWord accepts_word, Take take) {
        const char* at = text_;
#if QUADRATIC_BYTE_VECTORS
        if constexpr (Low >= 0 && High >= Low) {
            at += quadratic::console::vectors::blocks_within<Low, High>(
                reinterpret_cast<const std::uint8_t*>(at), static_cast<std::size_t>(end_ - at));
        }
#endif
        for (std::uint64_t word; end_ - at >= 8; at += 8) {
            std::memcpy(&word, at, 8);
            if (!accepts_word(word)) break;
        }
        while (at < end_ && accept(static_cast<unsigned char>(*at))) ++at;
        if (at != text_)
            take(reinterpret_cast<const std::uint8_t*>(text_),
                 static_cast<std::size_t>(at - text_));
        text_ = at;
        return sgetc();
    }

private:
    const char* text_;
    const char* end_;
};

// The digits repeat with period 10 and use each digit once per period: size 10 gives "3074185296",
// or "0.74185296" with fraction set. The size counts the "0." as well.
std::string digit_line(std::size_t size, bool fraction) {
    std::string text = fraction ? "0." : "";
    for (std::size_t i = text.size(); i < size; ++i)
        text += static_cast<char>('0' + (i * 7 + 3) % 10);
    return text;
}

const std::vector<std::string>& short_numbers() {
    // Built once, at the first call, which happens before the timed loop starts. The value
    // 1.17e-38 lies just below the smallest normal float, so a subnormal result is covered too.
    static const std::vector<std::string> numbers = {
        "1",     "-2.5",         "3.14159", "1e-5",    "42",       "0.1",
        "1.5e3", "-0.000123456", "6.02e23", "9999999", "1.17e-38", "123.456789"};
    return numbers;
}

void ScanLongLine(benchmark::State& state) {
    quadratic::arith::_fpreset();
    const std::string text =
        digit_line(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        // Scanning uses up the source, so each iteration starts a fresh one on the same text.
        TextSource source(text);
        const auto number = quadratic::console::scan_number(source);
        // The narrowing is timed as well, because strtof's time includes producing a float.
        benchmark::DoNotOptimize(quadratic::console::narrow_to_float(number.value));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Takes the same lines as ScanLongLine. Whole-number lines of 100 digits and more exceed the float
// range, so strtof returns infinity there, while the "0." line stays finite.
void StrtofLongLine(benchmark::State& state) {
    const std::string text =
        digit_line(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        char* end = nullptr;
        benchmark::DoNotOptimize(std::strtof(text.c_str(), &end));
        benchmark::DoNotOptimize(end);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What a person types as a coefficient: six significant digits and less.
const std::vector<std::string>& six_digit_numbers() {
    static const std::vector<std::string> numbers = {
        "1", "-3.5", "2e10", "0.001", "3.14159", "-271828", "6.02e23", "0.5", "1e-5", "42"};
    return numbers;
}

// Each iteration reads the whole list, so the time reported covers all its numbers; the item rate
// gives the cost of one.
void scan_each(benchmark::State& state, const std::vector<std::string>& numbers) {
    quadratic::arith::_fpreset();
    // Grows by the list's total length per iteration, 70 bytes for short_numbers.
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& text : numbers) {
            TextSource source(text);
            const auto number = quadratic::console::scan_number(source);
            benchmark::DoNotOptimize(quadratic::console::narrow_to_float(number.value));
            bytes += text.size();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void strtof_each(benchmark::State& state, const std::vector<std::string>& numbers) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& text : numbers) {
            char* end = nullptr;
            benchmark::DoNotOptimize(std::strtof(text.c_str(), &end));
            bytes += text.size();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * numbers.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void ScanShort(benchmark::State& state) { scan_each(state, short_numbers()); }
void StrtofShort(benchmark::State& state) { strtof_each(state, short_numbers()); }
void ScanShortSix(benchmark::State& state) { scan_each(state, six_digit_numbers()); }
void StrtofShortSix(benchmark::State& state) { strtof_each(state, six_digit_numbers()); }

// Arguments: line length, and whether the digits stand after "0.".  A line of integer digits
// past 39 overflows the float, which lets strtof stop at its length; after "0." both sides compute
// a value, and those are the lines to compare.
BENCHMARK(ScanLongLine)
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({1 << 20, 0})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Args({1'000, 1})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({1 << 20, 1})
    ->Args({1 << 26, 0});
BENCHMARK(StrtofLongLine)
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({1 << 20, 0})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Args({1'000, 1})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({1 << 20, 1})
    ->Args({1 << 26, 0});
BENCHMARK(ScanShort);
BENCHMARK(StrtofShort);
BENCHMARK(ScanShortSix);
BENCHMARK(StrtofShortSix);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
