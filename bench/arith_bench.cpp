// Each operation of the software unit beside the same operation on the host's long double (the
// machine's x87 on x86 hosts), over the same operands: normal values of mixed magnitude.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "arith/unit.h"

namespace {

using quadratic::arith::Extended;
using quadratic::arith::Unit;

// Times software extended-precision arithmetic against native long double arithmetic on the same
// 1024 operand pairs. operands() builds the software values once and host_operands() copies their
// bits, so both sides get equal inputs. run_model and run_host take one operation as a callable
// and apply it to neighbouring elements i and i + 1; most BM_ functions only supply that callable.
// The last two benchmarks use no table and time a chain in which each step needs the result before
// it.
constexpr std::size_t kCount = 1024;

// The state advances by a fixed step and the mixing works on a copy, so one seed gives the same
// sequence in every run.
std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

const std::vector<Extended>& operands() {
    static const std::vector<Extended> values = [] {
        std::vector<Extended> v;
        std::uint64_t state = 42;
        // One element more than kCount, because the last pair reads v[kCount].
        for (std::size_t i = 0; i < kCount + 1; ++i) {
            const std::uint64_t r = next_random(state);
            // The top six bits of r give 0 to 63, so the unbiased exponent runs from -32 to 31; r
            // >> 58 = 32 gives 0x3FFF, a magnitude in [1, 2). Forcing the integer bit on keeps the
            // value normal.
            v.push_back(Extended::make((r & 1) != 0,
                                       static_cast<std::uint16_t>(0x3FFF - 32 + (r >> 58)),
                                       next_random(state) | quadratic::arith::kIntegerBit));
        }
        return v;
    }();
    return values;
}

long double to_host(Extended x) {
    long double h = 0;
    // In the x87 layout bytes 0 to 7 hold the significand and bytes 8 and 9 the sign and exponent,
    // so the value crosses without rounding.
    std::memcpy(&h, &x.sig, 8);
    std::memcpy(reinterpret_cast<char*>(&h) + 8, &x.sign_exp, 2);
    return h;
}

const std::vector<long double>& host_operands() {
    static const std::vector<long double> values = [] {
        std::vector<long double> v;
        for (const Extended x : operands()) v.push_back(to_host(x));
        return v;
    }();
    return values;
}

template <typename Op>
void run_model(benchmark::State& state, Op op) {
    Unit unit;
    // Fetched before the loop, so that building the table is not timed.
    const std::vector<Extended>& v = operands();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) benchmark::DoNotOptimize(op(unit, v[i], v[i + 1]));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

template <typename Op>
void run_host(benchmark::State& state, Op op) {
    const std::vector<long double>& v = host_operands();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) benchmark::DoNotOptimize(op(v[i], v[i + 1]));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_Model_Add(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended b) { return u.add(a, b); });
}
void BM_Host_Add(benchmark::State& s) {
    run_host(s, [](long double a, long double b) { return a + b; });
}
void BM_Model_Subtract(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended b) { return u.subtract(a, b); });
}
void BM_Host_Subtract(benchmark::State& s) {
    run_host(s, [](long double a, long double b) { return a - b; });
}
void BM_Model_Multiply(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended b) { return u.multiply(a, b); });
}
void BM_Host_Multiply(benchmark::State& s) {
    run_host(s, [](long double a, long double b) { return a * b; });
}
void BM_Model_Divide(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended b) { return u.divide(a, b); });
}
void BM_Host_Divide(benchmark::State& s) {
    run_host(s, [](long double a, long double b) { return a / b; });
}
void BM_Model_SquareRoot(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended) {
        // Operands of either sign occur, so the sign bit is cleared to keep the root real; the
        // host side negates instead.
        return u.square_root(Extended{static_cast<std::uint16_t>(a.sign_exp & 0x7FFF), a.sig});
    });
}
void BM_Host_SquareRoot(benchmark::State& s) {
    run_host(s, [](long double a, long double) { return __builtin_sqrtl(a < 0 ? -a : a); });
}
void BM_Model_Compare(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended b) { return u.compare(a, b); });
}
void BM_Host_Compare(benchmark::State& s) {
    run_host(s, [](long double a, long double b) { return a < b; });
}
void BM_Model_StoreSingle(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended) {
        std::uint32_t d = 0;
        u.store_single(a, d);
        return d;
    });
}
void BM_Host_StoreSingle(benchmark::State& s) {
    run_host(s, [](long double a, long double) { return static_cast<float>(a); });
}
void BM_Model_LoadSingle(benchmark::State& s) {
    run_model(s, [](Unit& u, Extended a, Extended) {
        // The shift moves the integer bit to bit 30 and leaves the sign bit clear: a significand
        // of 0x8000000000000000 gives 0x40000000, the single 2.0.
        return u.load_single(static_cast<std::uint32_t>(a.sig >> 33));
    });
}
void BM_Host_LoadSingle(benchmark::State& s) {
    run_host(s, [](long double a, long double) {
        return static_cast<long double>(static_cast<float>(a));
    });
}

// The number reader's inner step: V = V * 10 + digit.
void BM_Model_TimesTenPlusDigit(benchmark::State& state) {
    Unit unit;
    const Extended ten = unit.load_int(10);
    for (auto _ : state) {
        Extended v = unit.load_int(0);
        // The digits run 0 to 9 and then 0 to 8, so v ends at 123456789012345678, which fits a
        // 64-bit significand exactly.
        for (int i = 0; i < 19; ++i) v = unit.add(unit.multiply(v, ten), unit.load_int(i % 10));
        benchmark::DoNotOptimize(v);
    }
}
void BM_Host_TimesTenPlusDigit(benchmark::State& state) {
    for (auto _ : state) {
        long double v = 0;
        for (int i = 0; i < 19; ++i) {
            // Hides i from the compiler, which could otherwise compute the whole result in
            // advance.
            benchmark::DoNotOptimize(i);
            v = v * 10 + static_cast<long double>(i % 10);
        }
        benchmark::DoNotOptimize(v);
    }
}

BENCHMARK(BM_Model_Add);
BENCHMARK(BM_Host_Add);
BENCHMARK(BM_Model_Subtract);
BENCHMARK(BM_Host_Subtract);
BENCHMARK(BM_Model_Multiply);
BENCHMARK(BM_Host_Multiply);
BENCHMARK(BM_Model_Divide);
BENCHMARK(BM_Host_Divide);
BENCHMARK(BM_Model_SquareRoot);
BENCHMARK(BM_Host_SquareRoot);
BENCHMARK(BM_Model_Compare);
BENCHMARK(BM_Host_Compare);
BENCHMARK(BM_Model_LoadSingle);
BENCHMARK(BM_Host_LoadSingle);
BENCHMARK(BM_Model_StoreSingle);
BENCHMARK(BM_Host_StoreSingle);
BENCHMARK(BM_Model_TimesTenPlusDigit);
BENCHMARK(BM_Host_TimesTenPlusDigit);

}  // namespace

BENCHMARK_MAIN();
