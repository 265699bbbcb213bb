// The machine's own x87 unit as a reference, for tests on x86 hosts.  Each call runs one
// operation with the given control word and returns the result and the status word; the caller's
// control word is restored afterwards.
#pragma once

#include "tests/support/host_reference.h"

#if defined(__i386__) || defined(__x86_64__)
// Set only under this x86 guard, and x87_cases.h tests it: without it, the hardware column of kOps
// holds null pointers and run_hardware is not declared.
#define QUADRATIC_HAVE_X87 1

#include <cstdint>

#include "arith/extended.h"

namespace quadratic::testing::x87 {

// The memory layout that fldt and fstpt use on this little-endian machine: significand in bytes 0
// to 7, sign and exponent in bytes 8 and 9. The field order therefore must not change. 1.0 is sig
// 0x8000000000000000 with sign_exp 0x3FFF.
struct Tbyte {
    std::uint64_t sig;
    std::uint16_t sign_exp;
};
// fstpt writes ten bytes, so a smaller struct would let it overwrite its neighbours on the stack.
static_assert(sizeof(Tbyte) >= 10);

// Extended lists sign_exp first and Tbyte lists sig first, so the two initialisers swap the order.
// The bits are copied unchanged, NaN payloads included.
inline Tbyte to_tbyte(arith::Extended a) { return Tbyte{a.sig, a.sign_exp}; }
inline arith::Extended from_tbyte(Tbyte t) { return arith::Extended{t.sign_exp, t.sig}; }

// The status word is unmasked: besides the exception flags it holds the condition bits and the
// stack top, so from_hardware masks it before outcomes are compared.
struct Result {
    arith::Extended z;
    std::uint16_t status;  // the status word right after the operation
};

// Binary register operations: st0 = a, st1 = b, then `op st(1), st` computes a op b into st0.
#define QUADRATIC_X87_BINARY(name, instruction)                                  \
    inline Result name(std::uint16_t cw, arith::Extended a, arith::Extended b) { \
        Tbyte ta = to_tbyte(a), tb = to_tbyte(b), tz{};                          \
        std::uint16_t sw = 0, saved = 0;                                         \
        __asm__ volatile(                                                        \
            "fnstcw %[saved]\n\t"                                                \
            "fnclex\n\t"                                                         \
            "fldcw %[cw]\n\t"                                                    \
            "fldt %[b]\n\t"                                                      \
            "fldt %[a]\n\t" instruction                                          \
            " %%st(1), %%st\n\t"                                                 \
            "fnstsw %[sw]\n\t"                                                   \
            "fstpt %[z]\n\t"                                                     \
            "fstp %%st(0)\n\t"                                                   \
            "fnclex\n\t"                                                         \
            "fldcw %[saved]\n\t"                                                 \
            : [z] "=m"(tz), [sw] "=m"(sw), [saved] "+m"(saved)                   \
            : [cw] "m"(cw), [a] "m"(ta), [b] "m"(tb)                             \
            : "st", "st(1)", "memory");                                          \
        return Result{from_tbyte(tz), sw};                                       \
    }

// An 80-bit fldt raises no flag even for a signaling NaN or a denormal, so the flags come from the
// arithmetic instruction alone. Operand order matters for subtract and divide: a = 3, b = 2 gives
// 1 from subtract.
QUADRATIC_X87_BINARY(add, "fadd")
QUADRATIC_X87_BINARY(subtract, "fsub")
QUADRATIC_X87_BINARY(multiply, "fmul")
QUADRATIC_X87_BINARY(divide, "fdiv")
#undef QUADRATIC_X87_BINARY

inline Result square_root(std::uint16_t cw, arith::Extended a) {
    Tbyte ta = to_tbyte(a), tz{};
    // saved is written by the first instruction and read by the last within one statement, hence
    // its "+m" constraint.
    std::uint16_t sw = 0, saved = 0;
    // The exception flags are sticky, so the first fnclex drops what earlier code left; otherwise
    // it would show up in sw. The second runs before the caller's control word returns, because
    // that word may unmask a flag raised here. Keeping it all in one statement stops the compiler
    // from putting its own x87 code under cw. An exception that cw leaves unmasked is delivered at
    // fstpt, the next waiting instruction.
    __asm__ volatile(
        "fnstcw %[saved]\n\t"
        "fnclex\n\t"
        "fldcw %[cw]\n\t"
        "fldt %[a]\n\t"
        "fsqrt\n\t"
        "fnstsw %[sw]\n\t"
        "fstpt %[z]\n\t"
        "fnclex\n\t"
        "fldcw %[saved]\n\t"
        : [z] "=m"(tz), [sw] "=m"(sw), [saved] "+m"(saved)
        : [cw] "m"(cw), [a] "m"(ta)
        : "st", "memory");
    return Result{from_tbyte(tz), sw};
}

// FCOM st(1) with st0 = a: the status word carries C3 (0x4000), C2 (0x0400) and C0 (0x0100).
inline std::uint16_t compare(std::uint16_t cw, arith::Extended a, arith::Extended b) {
    Tbyte ta = to_tbyte(a), tb = to_tbyte(b);
    std::uint16_t sw = 0, saved = 0;
    // fcom pops nothing, so two fstp instructions discard both operands. With a = 1 and b = 2 the
    // condition bits are 0x0100; with a NaN on either side they are 0x4500, and fcom raises
    // invalid even for a quiet NaN.
    __asm__ volatile(
        "fnstcw %[saved]\n\t"
        "fnclex\n\t"
        "fldcw %[cw]\n\t"
        "fldt %[b]\n\t"
        "fldt %[a]\n\t"
        "fcom %%st(1)\n\t"
        "fnstsw %[sw]\n\t"
        "fstp %%st(0)\n\t"
        "fstp %%st(0)\n\t"
        "fnclex\n\t"
        "fldcw %[saved]\n\t"
        : [sw] "=m"(sw), [saved] "+m"(saved)
        : [cw] "m"(cw), [a] "m"(ta), [b] "m"(tb)
        : "st", "st(1)", "memory");
    return sw;
}

// The load itself widens the source to extended, and fstpt then stores all 80 bits without
// rounding, so z is exactly what the load produced.
#define QUADRATIC_X87_LOAD(name, type, instruction)            \
    inline Result name(std::uint16_t cw, type source) {        \
        Tbyte tz{};                                            \
        std::uint16_t sw = 0, saved = 0;                       \
        __asm__ volatile(                                      \
            "fnstcw %[saved]\n\t"                              \
            "fnclex\n\t"                                       \
            "fldcw %[cw]\n\t" instruction                      \
            " %[s]\n\t"                                        \
            "fnstsw %[sw]\n\t"                                 \
            "fstpt %[z]\n\t"                                   \
            "fnclex\n\t"                                       \
            "fldcw %[saved]\n\t"                               \
            : [z] "=m"(tz), [sw] "=m"(sw), [saved] "+m"(saved) \
            : [cw] "m"(cw), [s] "m"(source)                    \
            : "st", "memory");                                 \
        return Result{from_tbyte(tz), sw};                     \
    }

// The mnemonic alone fixes how many bytes are read, so each type must match its suffix: 4 for flds
// and fildl, 8 for fldl, 10 for fldt. load_single of 0x3F800000 gives 3FFF:8000000000000000.
QUADRATIC_X87_LOAD(load_single, std::uint32_t, "flds")
QUADRATIC_X87_LOAD(load_double, std::uint64_t, "fldl")
QUADRATIC_X87_LOAD(load_int, std::int32_t, "fildl")
QUADRATIC_X87_LOAD(load_extended, Tbyte, "fldt")
#undef QUADRATIC_X87_LOAD

template <typename Bits>
struct StoreResult {
    // The destination's bits after the instruction, which are the caller's initial value if
    // nothing was written.
    Bits z;
    std::uint16_t status;
};

// Rounding to the narrower format happens in the store, under the rounding mode in cw, so
// overflow, underflow and precision flags arise here. The "+m" on destination makes the compiler
// put the passed value in memory first, so an unwritten destination can be recognised. The
// instruction pops its operand itself, so no separate fstp follows.
#define QUADRATIC_X87_STORE(name, type, instruction)                                       \
    inline StoreResult<type> name(std::uint16_t cw, arith::Extended a, type destination) { \
        Tbyte ta = to_tbyte(a);                                                            \
        std::uint16_t sw = 0, saved = 0;                                                   \
        __asm__ volatile(                                                                  \
            "fnstcw %[saved]\n\t"                                                          \
            "fnclex\n\t"                                                                   \
            "fldcw %[cw]\n\t"                                                              \
            "fldt %[a]\n\t" instruction                                                    \
            " %[d]\n\t"                                                                    \
            "fnstsw %[sw]\n\t"                                                             \
            "fnclex\n\t"                                                                   \
            "fldcw %[saved]\n\t"                                                           \
            : [d] "+m"(destination), [sw] "=m"(sw), [saved] "+m"(saved)                    \
            : [cw] "m"(cw), [a] "m"(ta)                                                    \
            : "st", "memory");                                                             \
        return StoreResult<type>{destination, sw};                                         \
    }

// Under round to nearest, storing 1 + 2^-40 as a single gives 0x3F800000 with the precision flag,
// 0x20, set.
QUADRATIC_X87_STORE(store_single, std::uint32_t, "fstps")
QUADRATIC_X87_STORE(store_double, std::uint64_t, "fstpl")
#undef QUADRATIC_X87_STORE

}  // namespace quadratic::testing::x87

#endif
