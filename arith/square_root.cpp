#include "arith/kernel.h"
#include "arith/wide.h"

namespace quadratic::arith::kernel {
namespace {

struct RootRemainder {
    std::uint64_t root;
    U128 remainder;  // n - root^2, at most 2 * root
};

// floor(sqrt(n)) for n in [2^126, 2^128), one bit per step.
RootRemainder integer_square_root(U128 n) {
    std::uint64_t root = 0;
    U128 rem{};
    for (int i = 63; i >= 0; --i) {
        const std::uint64_t pair = i >= 32 ? (n.hi >> (2 * (i - 32))) & 3 : (n.lo >> (2 * i)) & 3;
        rem = U128{(rem.hi << 2) | (rem.lo >> 62), (rem.lo << 2) | pair};
        // trial = 4 * root + 1, up to 66 bits.
        const U128 trial{root >> 62, (root << 2) | 1};
        root <<= 1;
        if (rem.hi > trial.hi || (rem.hi == trial.hi && rem.lo >= trial.lo)) {
            const std::uint64_t borrow = rem.lo < trial.lo ? 1 : 0;
            rem = U128{rem.hi - trial.hi - borrow, rem.lo - trial.lo};
            root |= 1;
        }
    }
    return RootRemainder{root, rem};
}

}  // namespace

Extended square_root(Extended a, Rounding r, std::uint16_t& flags) {
    const Kind ka = classify(a);
    Extended z;
    if (screen_operand(a, ka, flags, z)) return z;
    if (ka == Kind::zero) return a;
    if (a.sign()) {
        // Before the denormal test: a negative denormal raises invalid alone.
        flags |= kInvalid;
        return kDefaultNaN;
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
