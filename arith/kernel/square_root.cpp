#include "arith/kernel/kernel.h"
#include "arith/kernel/wide.h"

namespace quadratic::arith::kernel {
namespace {

struct RootRemainder {
    std::uint64_t root;
    U128 remainder;  // n - root^2, at most 2 * root
};

// floor(sqrt(x)) for 64-bit x, one bit per step.
std::uint64_t integer_square_root_64(std::uint64_t x) {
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

// floor(sqrt(n)) for n in [2^126, 2^128): Newton's iteration from above, started from the root
// of the top half, falls monotonically onto the floor of the root and stops there.
RootRemainder integer_square_root(U128 n) {
    const std::uint64_t top = integer_square_root_64(n.hi);
    // (top + 1) * 2^32 > sqrt(n); every root of a 128-bit number fits below 2^64.
    std::uint64_t x = top == 0xFFFFFFFFu ? ~0ull : (top + 1) << 32;
    for (;;) {
        // Near the top of the range x can come down to n.hi; n / x is then at least 2^64 > x, so
        // x is the root.  Otherwise the quotient fits in 64 bits.
        if (n.hi >= x) break;
        const std::uint64_t q = divide_128by64(n.hi, n.lo, x).quotient;
        const std::uint64_t y = (x >> 1) + (q >> 1) + (x & q & 1);
        if (y >= x) break;
        x = y;
    }
    const U128 square = multiply_64x64(x, x);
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
