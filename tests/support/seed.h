// The seed of a seeded random test: fixed, so that every run checks the same sample, unless
// QUADRATIC_SEED names another.  Tests print the seed with every failure.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace quadratic::testing {

inline std::uint64_t test_seed(std::uint64_t fallback) {
    const char* text = std::getenv("QUADRATIC_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 0) : fallback;
}

}  // namespace quadratic::testing
