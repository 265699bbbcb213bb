// One operation of the unit as data: what is computed, under which control word, on which
// operands; and what came out.  The model and, on x86 hosts, the hardware run the same cases.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>

#include "arith/extended.h"
#include "arith/unit.h"
#include "tests/support/x87_hardware.h"

namespace quadratic::testing {

enum class Op : std::uint8_t {
    add,
    subtract,
    multiply,
    divide,
    square_root,
    compare,
    load_single,
    load_double,
    load_int,
    load_extended,
    store_single,
    store_double,
};

struct Case {
    Op op;
    std::uint16_t cw;
    arith::Extended a;
    arith::Extended b;
};

// For compare, z.sig holds the condition bits as FCOM sets them: C3 0x4000, C2 0x0400, C0 0x0100.
struct Outcome {
    arith::Extended z;
    std::uint16_t flags;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline std::uint64_t condition_bits(arith::Ordering o) {
    switch (o) {
        case arith::Ordering::greater: return 0;
        case arith::Ordering::less: return 0x0100;
        case arith::Ordering::equal: return 0x4000;
        default: return 0x4500;
    }
}

// A store leaves its destination alone when it faults; this is what it held before.
inline constexpr std::uint64_t kUntouchedDestination = 0x5A5A5A5A5A5A5A5Au;

// What an operation takes from a case: a and b, a alone, or source bits in a.sig (a load of a
// single, a double or an int32).  A store's destination bits come back in z.sig.
enum class Operands : std::uint8_t { two, one, single_bits, double_bits, int_bits };

#if defined(QUADRATIC_HAVE_X87)
// The hardware column of the table below, on x86 hosts only.
#define QUADRATIC_ON_X87(...) __VA_ARGS__
inline Outcome from_hardware(x87::Result r) {
    return Outcome{r.z, static_cast<std::uint16_t>(r.status & arith::kAllExceptions)};
}
inline Outcome from_hardware_store(std::uint64_t z, std::uint16_t status) {
    return Outcome{arith::Extended{0, z},
                   static_cast<std::uint16_t>(status & arith::kAllExceptions)};
}
#else
#define QUADRATIC_ON_X87(...) nullptr
#endif

// The operations as one table, in the order of Op: the name, the operands, how the model runs it
// (its result; the flags are read after it) and how the machine runs it.  The test lists, names
// and case makers all come from here.
struct OpInfo {
    Op op;
    const char* name;
    Operands operands;
    arith::Extended (*model)(arith::Unit&, const Case&);
    Outcome (*hardware)(const Case&);  // null on hosts without an x87
};

inline constexpr OpInfo kOps[] = {
    {Op::add, "add", Operands::two, [](arith::Unit& u, const Case& c) { return u.add(c.a, c.b); },
     QUADRATIC_ON_X87([](const Case& c) { return from_hardware(x87::add(c.cw, c.a, c.b)); })},
    {Op::subtract, "subtract", Operands::two,
     [](arith::Unit& u, const Case& c) { return u.subtract(c.a, c.b); },
     QUADRATIC_ON_X87([](const Case& c) { return from_hardware(x87::subtract(c.cw, c.a, c.b)); })},
    {Op::multiply, "multiply", Operands::two,
     [](arith::Unit& u, const Case& c) { return u.multiply(c.a, c.b); },
     QUADRATIC_ON_X87([](const Case& c) { return from_hardware(x87::multiply(c.cw, c.a, c.b)); })},
    {Op::divide, "divide", Operands::two,
     [](arith::Unit& u, const Case& c) { return u.divide(c.a, c.b); },
     QUADRATIC_ON_X87([](const Case& c) { return from_hardware(x87::divide(c.cw, c.a, c.b)); })},
    {Op::square_root, "square_root", Operands::one,
     [](arith::Unit& u, const Case& c) { return u.square_root(c.a); },
     QUADRATIC_ON_X87([](const Case& c) { return from_hardware(x87::square_root(c.cw, c.a)); })},
    {Op::compare, "compare", Operands::two,
     [](arith::Unit& u, const Case& c) {
         return arith::Extended{0, condition_bits(u.compare(c.a, c.b))};
     },
     QUADRATIC_ON_X87([](const Case& c) {
         const std::uint16_t sw = x87::compare(c.cw, c.a, c.b);
         return Outcome{arith::Extended{0, sw & 0x4500u},
                        static_cast<std::uint16_t>(sw & arith::kAllExceptions)};
     })},
    {Op::load_single, "load_single", Operands::single_bits,
     [](arith::Unit& u, const Case& c) {
         return u.load_single(static_cast<std::uint32_t>(c.a.sig));
     },
     QUADRATIC_ON_X87([](const Case& c) {
         return from_hardware(x87::load_single(c.cw, static_cast<std::uint32_t>(c.a.sig)));
     })},
    {Op::load_double, "load_double", Operands::double_bits,
     [](arith::Unit& u, const Case& c) { return u.load_double(c.a.sig); },
     QUADRATIC_ON_X87(
         [](const Case& c) { return from_hardware(x87::load_double(c.cw, c.a.sig)); })},
    {Op::load_int, "load_int", Operands::int_bits,
     [](arith::Unit& u, const Case& c) { return u.load_int(static_cast<std::int32_t>(c.a.sig)); },
     QUADRATIC_ON_X87([](const Case& c) {
         return from_hardware(x87::load_int(c.cw, static_cast<std::int32_t>(c.a.sig)));
     })},
    {Op::load_extended, "load_extended", Operands::one,
     [](arith::Unit& u, const Case& c) { return u.load_extended(c.a); },
     QUADRATIC_ON_X87([](const Case& c) {
         return from_hardware(x87::load_extended(c.cw, x87::to_tbyte(c.a)));
     })},
    {Op::store_single, "store_single", Operands::one,
     [](arith::Unit& u, const Case& c) {
         auto d = static_cast<std::uint32_t>(kUntouchedDestination);
         u.store_single(c.a, d);
         return arith::Extended{0, d};
     },
     QUADRATIC_ON_X87([](const Case& c) {
         const auto r =
             x87::store_single(c.cw, c.a, static_cast<std::uint32_t>(kUntouchedDestination));
         return from_hardware_store(r.z, r.status);
     })},
    {Op::store_double, "store_double", Operands::one,
     [](arith::Unit& u, const Case& c) {
         std::uint64_t d = kUntouchedDestination;
         u.store_double(c.a, d);
         return arith::Extended{0, d};
     },
     QUADRATIC_ON_X87([](const Case& c) {
         const auto r = x87::store_double(c.cw, c.a, kUntouchedDestination);
         return from_hardware_store(r.z, r.status);
     })},
};
#undef QUADRATIC_ON_X87

inline constexpr std::size_t kOpCount = std::size(kOps);

constexpr bool rows_in_op_order() {
    for (std::size_t i = 0; i < kOpCount; ++i)
        if (static_cast<std::size_t>(kOps[i].op) != i) return false;
    return true;
}
static_assert(rows_in_op_order(), "kOps lists the operations in the order of Op");

inline constexpr const OpInfo& info(Op op) { return kOps[static_cast<std::size_t>(op)]; }
inline constexpr const char* op_name(Op op) { return info(op).name; }

// Every operation, in table order.
inline constexpr auto kAllOps = [] {
    std::array<Op, kOpCount> ops{};
    for (std::size_t i = 0; i < kOpCount; ++i) ops[i] = kOps[i].op;
    return ops;
}();

inline Outcome run_model(arith::Unit& unit, const Case& c) {
    unit.init();
    unit.set_control_word(c.cw);
    const arith::Extended z = info(c.op).model(unit, c);
    return Outcome{z, unit.flags()};
}

#if defined(QUADRATIC_HAVE_X87)
inline Outcome run_hardware(const Case& c) { return info(c.op).hardware(c); }
#endif

inline std::string hex(arith::Extended x) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.sign_exp,
                  static_cast<unsigned long long>(x.sig));
    return text;
}

inline std::string describe(const Case& c, const Outcome& expected, const Outcome& actual) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s cw=%04X a=%s b=%s: expected %s flags %02X, got %s flags %02X", op_name(c.op),
                  c.cw, hex(c.a).c_str(), hex(c.b).c_str(), hex(expected.z).c_str(), expected.flags,
                  hex(actual.z).c_str(), actual.flags);
    return text;
}

}  // namespace quadratic::testing
