// A software model of the x87 floating-point unit: the same bits and the same faults on every CPU.
//
// The unit computes nothing itself: every result comes from a kernel (arith/kernel/), a pure
// function of the operands and the control word that returns the result and the exceptions it
// raised, and all rounding is there.  The unit raises those exceptions through one place, which
// sets the sticky flag and, when the control word leaves that exception unmasked, records a
// pending fault.  A pending fault is reported, by calling
// the installed fault handler, when the next arithmetic operation starts: loads and stores count,
// the control-word operations (init, control word, flags, handler) do not.
//
// An operation that raises an unmasked exception delivers no result: a store leaves its destination
// as it was, and an operation with a register result returns its first operand, which is what the
// destination register held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arith/control.h"
#include "arith/extended.h"

namespace quadratic::arith {

// The trapped fault that a pending exception reports, in the order in which the unit's
// exception delivery chooses among several unmasked exceptions of one operation.
enum class Fault {
    invalid_operation,
    denormal_operand,
    zero_divide,
    overflow,
    underflow,
    precision
};

using FaultHandler = void (*)(Fault);

class Unit {
public:
    // Constant-initialised: the process's unit needs no start-up code and no guard.
    constexpr Unit() = default;

    // Control operations: none of them reports a pending fault.
    void init();  // control word 0x037F, flags clear, nothing pending
    std::uint16_t control_word() const { return control_; }
    void set_control_word(std::uint16_t word) { control_ = word; }
    std::uint16_t flags() const { return flags_; }  // sticky exception flags (Exception bits)
    void clear_flags();                             // also discards a pending fault
    bool fault_pending() const { return pending_ != 0; }
    // With no handler installed a reported fault is dropped; a handler that returns lets the
    // operation that reported it go on.
    void set_fault_handler(FaultHandler handler) { handler_ = handler; }

    // Loads: exact.  Single and double raise denormal for a subnormal source and invalid for a
    // signalling NaN (which arrives quieted); an extended load raises nothing.  A load has no
    // register operand: under an unmasked exception it returns the value it converted.
    // Forced in place, as the dialogue's loads sit in a function that GCC takes for code that runs
    // once (it is named main).
    [[gnu::always_inline]] Extended load_single(std::uint32_t bits) {
        // A normal value with nothing pending: the widening is exact and raises nothing.
        const std::uint32_t exp = (bits >> 23) & 0xFFu;
        if (pending_ == 0 && exp != 0 && exp != 0xFFu) [[likely]]
            return Extended{
                static_cast<std::uint16_t>(((bits >> 16) & 0x8000u) | (exp - 127 + kExtendedBias)),
                (static_cast<std::uint64_t>(bits & 0x7FFFFFu) | 0x800000u) << 40};
        return load_single_slow(bits);
    }
    Extended load_double(std::uint64_t bits);
    Extended load_int(std::int32_t value);
    Extended load_extended(Extended value);

    // Stores round to the destination format by the rounding field (precision control does not
    // apply) and check its range.
    void store_single(Extended value, std::uint32_t& destination);
    void store_double(Extended value, std::uint64_t& destination);

    Extended add(Extended a, Extended b);
    Extended subtract(Extended a, Extended b);  // a - b
    Extended multiply(Extended a, Extended b);
    Extended divide(Extended a, Extended b);  // a / b
    Extended square_root(Extended a);
    Extended negate(Extended a);  // FCHS: flips the sign bit, raises nothing

    // add(multiply(v, 10), digit) for each digit in turn, each given by its low four bits (0 to 9,
    // or "0" to "9"): the same result, flags and faults as those operations one after the other.
    // The number reader's step.  Its common case (nearest, 64 bits, inexact masked, nothing
    // pending, v positive, normal and at least 2^64) runs as one kernel over the digits.
    Extended times_ten_plus(Extended v, const std::uint8_t* digits, std::size_t count);
    Extended times_ten_plus(Extended v, int digit) {
        const auto d = static_cast<std::uint8_t>(digit);
        return times_ten_plus(v, &d, 1);
    }
    Ordering compare(Extended a, Extended b);  // FCOM: any NaN operand raises invalid

private:
    // At the start of every arithmetic operation: hands a pending fault to the handler.
    void report_pending() {
        if (pending_ != 0) [[unlikely]]
            report(pending_);
    }
    void report(std::uint16_t pending);
    Extended load_single_slow(std::uint32_t bits);
    // The one place that sets sticky flags and records unmasked exceptions as pending; true when
    // one of them is unmasked.
    bool raise(std::uint16_t exceptions) {
        flags_ |= exceptions;
        const std::uint16_t unmasked = exceptions & ~control_ & kAllExceptions;
        pending_ |= unmasked;
        return unmasked != 0;
    }
    // Runs an arithmetic kernel with a register result: run(rounding, raised) -> Extended.
    template <class Kernel>
    Extended operate(Extended first_operand, Kernel run);
    // The result of an operation that raised `exceptions`: z, unless one of them is unmasked; then
    // the operation delivers nothing and the destination keeps its first operand.
    Extended deliver(std::uint16_t exceptions, Extended z, Extended first_operand) {
        return exceptions != 0 && raise(exceptions) ? first_operand : z;
    }

    std::uint16_t control_ = kInitControlWord;
    std::uint16_t flags_ = 0;
    std::uint16_t pending_ = 0;  // unmasked exceptions recorded and not yet reported
    FaultHandler handler_ = nullptr;
};

// The process's unit: what the dialogue, the number reader and the square root compute on.
extern constinit Unit process_unit;
inline Unit& fpu() { return process_unit; }

}  // namespace quadratic::arith
