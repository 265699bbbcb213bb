// One operation of the unit as data: what is computed, under which control word, on which
// operands; and what came out.  The model and, on x86 hosts, the hardware run the same cases.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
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
    load_single,   // source bits in a.sig
    load_double,   // source bits in a.sig
    load_int,      // source bits in a.sig
    load_extended,
    store_single,  // destination bits in z.sig
    store_double,
};
inline constexpr std::array<const char*, 12> kOpNames{
    "add", "subtract", "multiply", "divide", "square_root", "compare", "load_single",
    "load_double", "load_int", "load_extended", "store_single", "store_double"};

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

inline Outcome run_model(arith::Unit& unit, const Case& c) {
    unit.init();
    unit.set_control_word(c.cw);
    arith::Extended z{};
    switch (c.op) {
        case Op::add: z = unit.add(c.a, c.b); break;
        case Op::subtract: z = unit.subtract(c.a, c.b); break;
        case Op::multiply: z = unit.multiply(c.a, c.b); break;
        case Op::divide: z = unit.divide(c.a, c.b); break;
        case Op::square_root: z = unit.square_root(c.a); break;
        case Op::compare: z = arith::Extended{0, condition_bits(unit.compare(c.a, c.b))}; break;
        case Op::load_single: z = unit.load_single(static_cast<std::uint32_t>(c.a.sig)); break;
        case Op::load_double: z = unit.load_double(c.a.sig); break;
        case Op::load_int: z = unit.load_int(static_cast<std::int32_t>(c.a.sig)); break;
        case Op::load_extended: z = unit.load_extended(c.a); break;
        case Op::store_single: {
            auto d = static_cast<std::uint32_t>(kUntouchedDestination);
            unit.store_single(c.a, d);
            z = arith::Extended{0, d};
            break;
        }
        case Op::store_double: {
            std::uint64_t d = kUntouchedDestination;
            unit.store_double(c.a, d);
            z = arith::Extended{0, d};
            break;
        }
    }
    return Outcome{z, unit.flags()};
}

#if defined(QUADRATIC_HAVE_X87)
inline Outcome run_hardware(const Case& c) {
    namespace hw = x87;
    const auto from = [](hw::Result r) {
        return Outcome{r.z, static_cast<std::uint16_t>(r.status & arith::kAllExceptions)};
    };
    switch (c.op) {
        case Op::add: return from(hw::add(c.cw, c.a, c.b));
        case Op::subtract: return from(hw::subtract(c.cw, c.a, c.b));
        case Op::multiply: return from(hw::multiply(c.cw, c.a, c.b));
        case Op::divide: return from(hw::divide(c.cw, c.a, c.b));
        case Op::square_root: return from(hw::square_root(c.cw, c.a));
        case Op::compare: {
            const std::uint16_t sw = hw::compare(c.cw, c.a, c.b);
            return Outcome{arith::Extended{0, sw & 0x4500u},
                           static_cast<std::uint16_t>(sw & arith::kAllExceptions)};
        }
        case Op::load_single: return from(hw::load_single(c.cw, static_cast<std::uint32_t>(c.a.sig)));
        case Op::load_double: return from(hw::load_double(c.cw, c.a.sig));
        case Op::load_int: return from(hw::load_int(c.cw, static_cast<std::int32_t>(c.a.sig)));
        case Op::load_extended: return from(hw::load_extended(c.cw, hw::to_tbyte(c.a)));
        case Op::store_single: {
            const auto r = hw::store_single(c.cw, c.a, static_cast<std::uint32_t>(kUntouchedDestination));
            return Outcome{arith::Extended{0, r.z}, static_cast<std::uint16_t>(r.status & arith::kAllExceptions)};
        }
        case Op::store_double: {
            const auto r = hw::store_double(c.cw, c.a, kUntouchedDestination);
            return Outcome{arith::Extended{0, r.z}, static_cast<std::uint16_t>(r.status & arith::kAllExceptions)};
        }
    }
    return Outcome{};
}
#endif

inline std::string hex(arith::Extended x) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.sign_exp, static_cast<unsigned long long>(x.sig));
    return text;
}

inline std::string describe(const Case& c, const Outcome& expected, const Outcome& actual) {
    char text[256];
    std::snprintf(text, sizeof text, "%s cw=%04X a=%s b=%s: expected %s flags %02X, got %s flags %02X",
                  kOpNames[static_cast<int>(c.op)], c.cw, hex(c.a).c_str(), hex(c.b).c_str(),
                  hex(expected.z).c_str(), expected.flags, hex(actual.z).c_str(), actual.flags);
    return text;
}

}  // namespace quadratic::testing
