// The ways that a long read may be bounded on this target, each forced in turn by a test: the
// 16-byte vectors, and on x86-64 the 32-byte ones too where the processor has AVX2.
#pragma once

#include <vector>

#include "console/byte_vectors.h"

namespace quadratic::testing {

#if QUADRATIC_WIDE_BYTE_VECTORS
using BoundsPath = console::vectors::BoundsPath;

// Sets the path of the long bounds for one scope and puts the one chosen before back after it.
class BoundsPathForced {
public:
    explicit BoundsPathForced(BoundsPath path) { console::vectors::long_bounds_path = path; }
    ~BoundsPathForced() { console::vectors::long_bounds_path = before_; }
    BoundsPathForced(const BoundsPathForced&) = delete;
    BoundsPathForced& operator=(const BoundsPathForced&) = delete;

private:
    BoundsPath before_ = console::vectors::long_bounds_path;
};

// The paths that this processor can take.
inline std::vector<BoundsPath> bounds_paths() {
    if (console::vectors::processor_has_avx2())
        return {BoundsPath::sixteen, BoundsPath::thirty_two};
    return {BoundsPath::sixteen};
}
#else
// One way only: a stand-in that forces nothing.
enum class BoundsPath { only };
struct BoundsPathForced {
    explicit BoundsPathForced(BoundsPath) {}
};
inline std::vector<BoundsPath> bounds_paths() { return {BoundsPath::only}; }
#endif

}  // namespace quadratic::testing
