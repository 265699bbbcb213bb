/*
 * Carries out the unit's operations around the arithmetic kernels. An operation that can raise
 * exceptions first hands over what an earlier one left in pending_, then runs its kernel into a
 * fresh local word, and last passes that word to raise() or deliver(). That order keeps faults
 * apart: raise() ors into pending_, so an old fault still there would merge with the new one, and
 * report() names just one bit. Register arithmetic shares this sequence through operate(), while
 * times_ten_plus() skips it for runs of digits on which it cannot make a difference.
 */
#include "arith/unit.h"

#include <bit>

#include "arith/kernel/kernel.h"

namespace quadratic::arith {

constinit Unit process_unit;

// report() names the fault by the position of the lowest pending exception bit.
constexpr bool fault_follows_bit(Fault fault, Exception bit) {
    // The enumerator's value must equal the bit's index: overflow is 3, so its exception bit has
    // to be 1 << 3.
    return static_cast<int>(fault) == std::countr_zero(static_cast<unsigned>(bit));
}
static_assert(fault_follows_bit(Fault::invalid_operation, kInvalid) &&
              fault_follows_bit(Fault::denormal_operand, kDenormal) &&
              fault_follows_bit(Fault::zero_divide, kZeroDivide) &&
              fault_follows_bit(Fault::overflow, kOverflow) &&
              fault_follows_bit(Fault::underflow, kUnderflow) &&
              fault_follows_bit(Fault::precision, kInexact));

// The installed handler survives, as it does in clear_flags().
void Unit::init() {
    control_ = kInitControlWord;
    flags_ = 0;
    pending_ = 0;
}

void Unit::clear_flags() {
    flags_ = 0;
    pending_ = 0;
}

void Unit::report(std::uint16_t pending) {
    // Cleared before the handler runs, so that an operation the handler starts on this unit does
    // not report the same fault again.
    pending_ = 0;
    // Fault follows the order of the exception bits: the lowest pending bit is reported.
    const Fault fault = static_cast<Fault>(std::countr_zero(static_cast<unsigned>(pending)));
    if (handler_ != nullptr) handler_(fault);
}

// Reached for zeros, subnormals, infinities and NaNs, and for any value while a fault is pending.
Extended Unit::load_single_slow(std::uint32_t bits) {
    report_pending();
    std::uint16_t raised = 0;
    const Extended z = kernel::from_single(bits, raised);
    return deliver(raised, z, z);
}

Extended Unit::load_double(std::uint64_t bits) {
    report_pending();
    std::uint16_t raised = 0;
    const Extended z = kernel::from_double(bits, raised);
    return deliver(raised, z, z);
}

Extended Unit::load_int(std::int32_t value) {
    report_pending();
    // Every 32-bit integer fits the 64-bit significand exactly, so there is no exception to
    // deliver.
    return kernel::from_int(value);
}

Extended Unit::load_extended(Extended value) {
    report_pending();
    return value;
}

void Unit::store_single(Extended value, std::uint32_t& destination) {
    report_pending();
    std::uint16_t raised = 0;
    const std::uint32_t z = kernel::to_single(value, kernel::Rounding{control_}, raised);
    // raise() must run for masked exceptions too, since it sets the sticky flags; its result alone
    // decides whether the store happens.
    if (raised == 0 || !raise(raised)) destination = z;
}

void Unit::store_double(Extended value, std::uint64_t& destination) {
    report_pending();
    std::uint16_t raised = 0;
    const std::uint64_t z = kernel::to_double(value, kernel::Rounding{control_}, raised);
    if (raised == 0 || !raise(raised)) destination = z;
}

template <class Kernel>
Extended Unit::operate(Extended first_operand, Kernel run) {
    report_pending();
    std::uint16_t raised = 0;
    // The kernel fills `raised` before it is read, in a statement of its own: the arguments of one
    // call are evaluated in an unspecified order, which GCC reverses between x86 and ARM.
    const Extended z = run(kernel::Rounding{control_}, raised);
    return deliver(raised, z, first_operand);
}

Extended Unit::add(Extended a, Extended b) {
    return operate(
        a, [&](kernel::Rounding r, std::uint16_t& raised) { return kernel::add(a, b, r, raised); });
}

Extended Unit::subtract(Extended a, Extended b) {
    return operate(a, [&](kernel::Rounding r, std::uint16_t& raised) {
        return kernel::subtract(a, b, r, raised);
    });
}

Extended Unit::multiply(Extended a, Extended b) {
    return operate(a, [&](kernel::Rounding r, std::uint16_t& raised) {
        return kernel::multiply(a, b, r, raised);
    });
}

Extended Unit::divide(Extended a, Extended b) {
    return operate(a, [&](kernel::Rounding r, std::uint16_t& raised) {
        return kernel::divide(a, b, r, raised);
    });
}

Extended Unit::square_root(Extended a) {
    return operate(a, [&](kernel::Rounding r, std::uint16_t& raised) {
        return kernel::square_root(a, r, raised);
    });
}

Extended Unit::times_ten_plus(Extended v, const std::uint8_t* digits, std::size_t count) {
    // 10 = 1.25 * 2^3, and 0xA000000000000000 is 1.25 * 2^63.
    constexpr Extended kTen = Extended::make(false, kExtendedBias + 3, 0xA000000000000000u);
    constexpr std::uint16_t kFields = kInexact | kPrecisionControlMask | kRoundingControlMask;
    constexpr std::uint16_t kKernelControl = kInexact | kPrecision64 | kRoundNearest;
    std::size_t i = 0;
    while (i < count) {
        // Asked again after each run, because v has grown. From an exponent of kExtendedExpMax - 4
        // up the room is 0, and the last steps before overflow go through multiply and add, which
        // can raise it.
        const std::size_t room = kernel::times_ten_plus_room(v);
        // A pending fault forces the slow path, whose multiply reports it; later digits may then
        // return to the kernel.
        if (room != 0 && pending_ == 0 && (control_ & kFields) == kKernelControl) {
            // The kernel raises inexact alone, and it is masked: nothing becomes pending.
            const std::size_t n = count - i < room ? count - i : room;
            std::uint16_t raised = 0;
            v = kernel::times_ten_plus(v, digits + i, n, raised);
            if (raised != 0) raise(raised);
            i += n;
            continue;
        }
        // Two full operations, so an unmasked fault of the product is reported when the add
        // starts, and the add then works on the unchanged v that multiply returned.
        const Extended product = multiply(v, kTen);
        v = add(product, kernel::from_int(digits[i] & 0x0F));
        ++i;
    }
    return v;
}

Extended Unit::negate(Extended a) {
    report_pending();
    return Extended{static_cast<std::uint16_t>(a.sign_exp ^ 0x8000u), a.sig};
}

Ordering Unit::compare(Extended a, Extended b) {
    report_pending();
    std::uint16_t raised = 0;
    const Ordering z = kernel::compare(a, b, raised);
    // The ordering is returned even when invalid is unmasked: there is no destination operand to
    // keep.
    if (raised != 0) raise(raised);
    return z;
}

}  // namespace quadratic::arith
