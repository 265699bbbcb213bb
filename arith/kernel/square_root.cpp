#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

struct RootRemainder {
    std::uint64_t root;
    U128 remainder;  // n - root^2, at most 2 * root
};

// floor(sqrt(x)) for 64-bit x, one bit per step: only for the table below.
constexpr std::uint64_t integer_square_root_64(std::uint64_t x) {
    std::uint64_t root = 0, rem = 0;
    for (int i = 31; i >= 0; --i) {
        rem = (rem << 2) | ((x >> (2 * i)) & 3);
        const std::uint64_t trial = (root << 2) | 1;
        root <<= 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return root;
}

// For m in [i * 2^54, (i + 1) * 2^54), i = 256 ... 1023: floor of the root of the slot's largest m,
// so that one more is above sqrt(m).  The largest m of the last slot is 2^64 - 1.
constexpr int kTableFirst = 256;
struct RootTable {
    std::uint32_t floor_of_largest[1024 - kTableFirst];
};
constexpr RootTable make_root_table() {
    RootTable table{};
    for (int i = kTableFirst; i < 1024; ++i) {
        const std::uint64_t largest = (static_cast<std::uint64_t>(i + 1) << 54) -
                                      1;  // wraps at 1024
        table.floor_of_largest[i - kTableFirst] =
            static_cast<std::uint32_t>(integer_square_root_64(largest));
    }
    return table;
}
constexpr RootTable kRootTable = make_root_table();

// One step of Newton's iteration for the root of x: from any positive y the step lands at or above
// floor(sqrt(x)) (the mean of y and x / y is at least the root), and from above it comes closer.
constexpr std::uint64_t newton_step(std::uint64_t x, std::uint64_t y) { return (y + x / y) >> 1; }

// floor(sqrt(n)) for n in [2^126, 2^128).  The root y of the top half comes from the table and two
// steps (within one of its floor, which a last test reaches); one step from y * 2^32 on the whole
// n, taken with a 64-bit division, lands at most two above the root's floor, and the test of the
// square settles it.
RootRemainder integer_square_root(U128 n) {
    const std::uint64_t m = n.hi;
    std::uint64_t y = std::uint64_t{kRootTable.floor_of_largest[(m >> 54) - kTableFirst]} + 1;
    y = newton_step(m, newton_step(m, y));
    if (y > 0xFFFFFFFFu) y = 0xFFFFFFFFu;  // the floor of any 64-bit root fits in 32 bits
    while (y * y > m) --y;

    // n = (y * 2^32)^2 + rest with rest = (m - y^2) * 2^64 + lo and m - y^2 <= 2y, so the step
    // y * 2^32 + rest / (y * 2^33) needs only rest / 2^33, which fits in 64 bits.
    const std::uint64_t base = y << 32;
    const std::uint64_t rest_high = ((m - y * y) << 31) | (n.lo >> 33);
    std::uint64_t x = base + rest_high / y;
    if (x < base) x = ~0ull;  // above every root of a 128-bit number
    U128 square = multiply_64x64(x, x);
    while (square.hi > n.hi || (square.hi == n.hi && square.lo > n.lo)) {
        --x;
        square = multiply_64x64(x, x);
    }
    const std::uint64_t borrow = n.lo < square.lo ? 1 : 0;
    return RootRemainder{x, U128{n.hi - square.hi - borrow, n.lo - square.lo}};
}

}  // namespace

Extended square_root(Extended a, Rounding r, std::uint16_t& flags) {
    const Kind ka = classify(a);
    Extended z;
    if (screen_operand(a, ka, flags, z)) return z;
    if (ka == Kind::zero) return a;
    if (a.sign()) {
        // Before the denormal test: a negative denormal raises invalid alone.
        return invalid_operation(flags);
    }
    if (ka == Kind::denormal) flags |= kDenormal;
    if (ka == Kind::infinity) return a;

    const Unpacked u = unpack(a);
    // a = sig * 2^k; scale sig by 2^t (t = 63 or 64, of k's parity) so the root has 64 bits.
    const std::int32_t k = u.exp - kExtendedBias - 63;
    const bool odd = (k & 1) != 0;
    const U128 n = odd ? U128{u.sig >> 1, u.sig << 63} : U128{u.sig, 0};
    const std::int32_t t = odd ? 63 : 64;
    const RootRemainder root = integer_square_root(n);
    // The exact root is never a half-way point: it is above one exactly when remainder > root.
    std::uint64_t extra = 0;
    if (root.remainder.hi != 0 || root.remainder.lo > root.root) {
        extra = 0xC000000000000000u;
    } else if (root.remainder.lo != 0) {
        extra = 0x4000000000000000u;
    }
    return round_pack(false, kExtendedBias + 63 + (k - t) / 2, root.root, extra, r, flags);
}

}  // namespace quadratic::arith::kernel
