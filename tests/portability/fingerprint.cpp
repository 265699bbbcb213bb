// Prints the results of a fixed, seeded sample of the arithmetic unit's operations under every
// control word, one line per case, as hex bits.  The output depends on nothing but the unit's code:
// a build for any CPU must print the same bytes as the native one (tests/portability compares
// them).
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "arith/environment.h"
#include "arith/extended.h"
#include "arith/math_error.h"
#include "arith/sqrt.h"
#include "arith/unit.h"
#include "console/number_scan.h"
#include "console/number_text.h"
#include "tests/support/splitmix.h"
#include "tests/support/string_source.h"

namespace {

using quadratic::arith::Extended;
using quadratic::arith::Fault;
using quadratic::arith::Ordering;
using quadratic::arith::Unit;
namespace arith = quadratic::arith;

// All the draws follow from this one number, so a different seed changes the sample and makes
// outputs that cannot be compared.
constexpr std::uint64_t kSeed = 0x5EED0F0A87C0FFEEu;

using Random = quadratic::testing::SplitMix64;

// Takes the sign bit and 15-bit exponent in one word, then the 64-bit significand with its
// explicit integer bit, so encodings that are not normalised can be written as well.
constexpr Extended ext(std::uint16_t sign_exp, std::uint64_t sig) {
    return Extended{sign_exp, sig};
}

// Encodings at the edges of the format, the classes the unit treats apart, and a few exact values.
constexpr std::array kSpecialExtended = {
    ext(0x0000, 0),
    ext(0x8000, 0),  // zeros
    ext(0x7FFF, 0x8000000000000000u),
    ext(0xFFFF, 0x8000000000000000u),  // infinities
    ext(0x7FFF, 0xC000000000000000u),
    ext(0xFFFF, 0xC000000000000000u),  // quiet NaNs
    ext(0x7FFF, 0xC0000000DEADBEEFu),
    ext(0xFFFF, 0xFFFFFFFFFFFFFFFFu),
    ext(0x7FFF, 0xA000000000000001u),
    ext(0xFFFF, 0x8000000000000001u),  // signalling NaNs
    ext(0x7FFE, 0xFFFFFFFFFFFFFFFFu),
    ext(0xFFFE, 0xFFFFFFFFFFFFFFFFu),  // largest finite
    ext(0x0001, 0x8000000000000000u),
    ext(0x8001, 0x8000000000000000u),  // smallest normal
    ext(0x0000, 0x0000000000000001u),
    ext(0x8000, 0x7FFFFFFFFFFFFFFFu),  // subnormals
    ext(0x0000, 0x8000000000000000u),
    ext(0x8000, 0x8000000000000123u),  // pseudo-denormals
    ext(0x3FFF, 0x0000000000000000u),
    ext(0x4005, 0x4000000000000000u),  // unnormals
    ext(0x7FFF, 0x0000000000000000u),
    ext(0x7FFF, 0x4000000000000000u),  // pseudo-inf, pseudo-NaN
    ext(0x3FFF, 0x8000000000000000u),
    ext(0xBFFF, 0x8000000000000000u),  // +-1
    ext(0x4000, 0x8000000000000000u),
    ext(0x4000, 0xC000000000000000u),  // 2, 3
    ext(0x3FFB, 0xCCCCCCCCCCCCCCCDu),
    ext(0x3FFE, 0xB504F333F9DE6484u),  // 0.1, sqrt(1/2)
    ext(0x407E, 0xFFFFFF8000000000u),
    ext(0x407E, 0xFFFFFF7FFFFFFFFFu),  // single max, just below
    ext(0x407F, 0x8000000000000000u),
    ext(0x43FE, 0xFFFFFFFFFFFFF800u),  // 2^128, double max
    ext(0x3F81, 0x8000000000000000u),
    ext(0x3F6A, 0x8000000000000000u),  // single min normal, min sub
    ext(0x3F69, 0xC000000000000000u),
    ext(0x3C01, 0x8000000000000000u),  // below single, double min
    ext(0x3FFF, 0x8000000000000400u),
    ext(0x3FFF, 0x8000008000000000u),  // ties for 64/53/24 bits
    ext(0x3FFF, 0x8000000000000C00u),
    ext(0x3FFF, 0x8000018000000000u),
};

// Of eight equally likely draws, two pick a listed special value, one takes any bit pattern, one
// lies near the ends of the exponent range and four are ordinary numbers.
Extended random_extended(Random& random) {
    switch (random.below(8)) {
        case 0:
        case 1: return kSpecialExtended[random.below(kSpecialExtended.size())];
        case 2: {  // anywhere in the format, any bit pattern
            // Drawn in a statement of its own: two calls to next() among the arguments of one call
            // could run in either order, and the output would then depend on the compiler.
            std::uint64_t bits = random.next();
            return ext(static_cast<std::uint16_t>(bits), random.next());
        }
        case 3: {  // near the ends of the exponent range
            std::uint64_t bits = random.next();
            std::uint16_t exp = static_cast<std::uint16_t>(bits & 0x3F);
            // Turns 0 to 63 into 0x7FFE down to 0x7FBF, so the exponent stays below 0x7FFF and the
            // value is finite.
            if ((bits & 0x40) != 0) exp = static_cast<std::uint16_t>(0x7FFE - exp);
            std::uint16_t sign = (bits & 0x80) != 0 ? 0x8000 : 0;
            // The integer bit is forced on, so the value is a normal number, except that exponent
            // 0 makes it a pseudo-denormal.
            return ext(static_cast<std::uint16_t>(sign | exp), random.next() | arith::kIntegerBit);
        }
        default: {  // ordinary numbers, some with short significands so that results are exact or
                    // ties
            std::uint64_t bits = random.next();
            // The exponent runs from 80 below the bias to 79 above it, so the values lie between
            // 2^-80 and 2^80 and sums often have operands that overlap.
            std::uint16_t exp = static_cast<std::uint16_t>(0x3FFF - 80 + (bits & 0xFF) % 160);
            std::uint16_t sign = (bits & 0x100) != 0 ? 0x8000 : 0;
            std::uint64_t sig = random.next() | arith::kIntegerBit;
            unsigned shift = static_cast<unsigned>((bits >> 9) % 64);
            // In about half the cases the lowest `shift` bits are cleared. A shift of 0 changes
            // nothing and 63 leaves just the integer bit, a power of two; 64, which would be
            // undefined for this type, cannot occur.
            if ((bits & 0x8000) != 0) sig &= ~((std::uint64_t{1} << shift) - 1);
            return ext(static_cast<std::uint16_t>(sign | exp), sig);
        }
    }
}

// About one draw in three is a listed special value; the rest are raw 32-bit patterns, which may
// also be NaNs or infinities.
std::uint32_t random_single(Random& random) {
    static constexpr std::array<std::uint32_t, 14> special = {
        0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000, 0x7F800001,
        0xFFA00000, 0x00000001, 0x807FFFFF, 0x00800000, 0x7F7FFFFF, 0x3F800000, 0xBDCCCCCD,
    };
    if (random.below(3) == 0) return special[random.below(special.size())];
    return static_cast<std::uint32_t>(random.next());
}

// A quarter of the draws are listed special values, a quarter are widened singles and half are raw
// 64-bit patterns.
std::uint64_t random_double(Random& random) {
    static constexpr std::array<std::uint64_t, 14> special = {
        0x0000000000000000u, 0x8000000000000000u, 0x7FF0000000000000u, 0xFFF0000000000000u,
        0x7FF8000000000000u, 0xFFF8000000000000u, 0x7FF0000000000001u, 0xFFF4000000000000u,
        0x0000000000000001u, 0x800FFFFFFFFFFFFFu, 0x0010000000000000u, 0x7FEFFFFFFFFFFFFFu,
        0x3FF0000000000000u, 0x0000FFFFFFFFFFFFu,
    };
    switch (random.below(4)) {
        case 0: return special[random.below(special.size())];
        case 1: {  // single-precision values widened, as the dialogue passes them
            std::uint64_t bits = random.next();
            // The exponents run from -126 to 129, so the top of the range goes past the largest
            // finite single, whose exponent is 127.
            std::uint64_t exp = 0x3FF - 126 + (bits & 0xFF);
            // Bit 8 moves up 55 places to become the sign in bit 63. The mask keeps the upper 23
            // of the 52 fraction bits, as many as a single has.
            return (bits & 0x100) << 55 | exp << 52 | (random.next() & 0x000FFFFFE0000000u);
        }
        default: return random.next();
    }
}

// Precision x rounding x three ways of masking (all silent, the run-time library's traps, all
// trapped), some with the ignored infinity-control bit.
std::vector<std::uint16_t> control_words() {
    std::vector<std::uint16_t> words;
    for (std::uint16_t masks : {std::uint16_t{0x3F}, std::uint16_t{0x32}, std::uint16_t{0x00}}) {
        for (std::uint16_t precision = 0; precision < 4; ++precision) {
            for (std::uint16_t rounding = 0; rounding < 4; ++rounding) {
                // Precision goes to bits 8 and 9 and rounding to bits 10 and 11. Masks 0x3F with
                // precision 3 and rounding 0 give 0x037F; masks 0x32 with precision 2 and rounding
                // 3 give 0x1E32.
                std::uint16_t extra = masks == 0x32 ? 0x1000 : 0x0040;
                words.push_back(
                    static_cast<std::uint16_t>(masks | precision << 8 | rounding << 10 | extra));
            }
        }
    }
    return words;
}

// Written by the fault handler and read by the printing code. The fault holds the last one
// reported and is not reset between cases, so it has a meaning just while `reports` is not 0.
Fault reported_fault;
int reports = 0;

// Returns normally, so the operation that reported the fault carries on and its result can still
// be printed.
void record_fault(Fault fault) {
    reported_fault = fault;
    ++reports;
}

// The text takes 4 + 1 + 16 characters and a NUL, 22 bytes in all, and so fits the buffer. Fixed
// widths keep the lines aligned and comparable.
std::string hex(Extended x) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016" PRIX64, x.sign_exp, x.sig);
    return text;
}

std::string hex32(std::uint32_t x) {
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIX32, x);
    return text;
}

std::string hex64(std::uint64_t x) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIX64, x);
    return text;
}

const char* ordering_name(Ordering ordering) {
    switch (ordering) {
        case Ordering::less: return "lt";
        case Ordering::equal: return "eq";
        case Ordering::greater: return "gt";
        case Ordering::unordered: return "un";
    }
    // Reached just for a value that is none of the four enumerators.
    return "?";
}

// Runs one operation on a fresh unit under `word`, then one more operation so that a pending fault
// is reported, and prints the line.
template <typename Operation>
void run_case(const char* name, std::uint16_t word, const std::string& operands,
              Operation operation) {
    // A new unit for each case keeps flags and pending faults of one case out of the next.
    Unit unit;
    unit.set_fault_handler(record_fault);
    unit.set_control_word(word);
    // The counter is shared by all cases, so it is cleared before the operation runs.
    reports = 0;
    std::string result = operation(unit);
    // Flags and the pending fault are read before the extra load below, which can report the fault
    // and so change what would be seen.
    std::uint16_t flags = unit.flags();
    bool pending = unit.fault_pending();
    unit.load_int(0);
    std::printf("%s %04X %s -> %s f=%02X p=%d", name, word, operands.c_str(), result.c_str(), flags,
                pending ? 1 : 0);
    // Printed just when the handler ran; otherwise reported_fault may still hold the fault of an
    // earlier case.
    if (reports != 0) std::printf(" r=%d:%d", reports, static_cast<int>(reported_fault));
    std::printf("\n");
}

// With 48 control words this makes 1152 rounds. A round of unit_operations prints 13 lines, 14976
// in all, and library_square_root prints one line per round.
constexpr int kCasesPerWord = 24;

// Draws the operands and hands each operation to run_case as a lambda. The lambdas hold references
// to local variables, which is sound because run_case calls them before it returns.
void unit_operations(Random& random, std::span<const std::uint16_t> words) {
    using Binary = Extended (Unit::*)(Extended, Extended);
    static constexpr std::array<std::pair<const char*, Binary>, 4> binary = {{
        {"add", &Unit::add},
        {"sub", &Unit::subtract},
        {"mul", &Unit::multiply},
        {"div", &Unit::divide},
    }};
    for (std::uint16_t word : words) {
        for (int i = 0; i < kCasesPerWord; ++i) {
            for (const auto& [name, operation] : binary) {
                const Binary op = operation;  // clang before 16 cannot capture a structured binding
                // The two operands are drawn in separate statements, so that a is the earlier draw
                // with any compiler.
                Extended a = random_extended(random);
                Extended b = random_extended(random);
                run_case(name, word, hex(a) + " " + hex(b),
                         [&](Unit& unit) { return hex((unit.*op)(a, b)); });
            }
            // One fresh pair serves the operations below that take extended values, so their lines
            // in a round can be read against each other.
            Extended a = random_extended(random);
            Extended b = random_extended(random);
            run_case("sqrt", word, hex(a), [&](Unit& unit) { return hex(unit.square_root(a)); });
            run_case("chs", word, hex(a), [&](Unit& unit) { return hex(unit.negate(a)); });
            run_case("cmp", word, hex(a) + " " + hex(b),
                     [&](Unit& unit) { return std::string(ordering_name(unit.compare(a, b))); });
            run_case("fsts", word, hex(b), [&](Unit& unit) {
                // A recognisable start value shows in the output when the store leaves its
                // destination unwritten; DEADBEEF in the line then means that nothing was stored.
                std::uint32_t destination = 0xDEADBEEF;
                unit.store_single(b, destination);
                return hex32(destination);
            });
            run_case("fstd", word, hex(a), [&](Unit& unit) {
                std::uint64_t destination = 0xDEADBEEFDEADBEEFu;
                unit.store_double(a, destination);
                return hex64(destination);
            });
            std::uint32_t single = random_single(random);
            run_case("flds", word, hex32(single),
                     [&](Unit& unit) { return hex(unit.load_single(single)); });
            std::uint64_t dbl = random_double(random);
            run_case("fldd", word, hex64(dbl),
                     [&](Unit& unit) { return hex(unit.load_double(dbl)); });
            std::int32_t integer = static_cast<std::int32_t>(random.next());
            // Replaces the value after it has been drawn, not instead of drawing it, so the
            // following draws are the same as in other rounds. The most negative integer is thus
            // tested once per control word, as its magnitude does not fit a positive int32.
            if (i == 0) integer = INT32_MIN;
            run_case("fild", word, hex32(static_cast<std::uint32_t>(integer)),
                     [&](Unit& unit) { return hex(unit.load_int(integer)); });
            run_case("fldt", word, hex(b), [&](Unit& unit) { return hex(unit.load_extended(b)); });
        }
    }
}

int math_errors = 0;
int last_math_error = 0;

// Takes every report, so that nothing reaches standard error, and leaves the proposed result.
int record_math_error(arith::MathErrorRecord* record) {
    // The record is not changed. The count covers all reports of a case, while the type kept is
    // that of the last one.
    ++math_errors;
    last_math_error = record->type;
    return 1;
}

// The library's square root of a double, on the process's unit, under every control word.
void library_square_root(Random& random, std::span<const std::uint16_t> words) {
    // The handler is not taken out again, so it also stands during the parts of the run that
    // follow.
    arith::_pmatherr = record_math_error;
    for (std::uint16_t word : words) {
        for (int i = 0; i < kCasesPerWord; ++i) {
            std::uint64_t x = random_double(random);
            Unit& unit = arith::fpu();
            // This unit is shared by the whole process, unlike the fresh one in run_case. It is
            // initialised before the handler and control word are set, so that the reset cannot
            // undo them.
            unit.init();
            unit.set_fault_handler(record_fault);
            unit.set_control_word(word);
            // The counters and the library's errno outlive a case and would otherwise show an
            // earlier one's errors in this line.
            math_errors = 0;
            last_math_error = 0;
            reports = 0;
            arith::errno_value = 0;
            Extended root = arith::sqrt(x);
            // As in run_case, the state is read before the load that brings out a pending fault.
            std::uint16_t flags = unit.flags();
            bool pending = unit.fault_pending();
            unit.load_int(0);
            // After the flags and the pending fault, m= gives the number of math error reports and
            // the type of the last, and e= the library's errno.
            std::printf("libsqrt %04X %s -> %s f=%02X p=%d m=%d:%d e=%d", word, hex64(x).c_str(),
                        hex(root).c_str(), flags, pending ? 1 : 0, math_errors, last_math_error,
                        arith::errno_value);
            if (reports != 0) std::printf(" r=%d:%d", reports, static_cast<int>(reported_fault));
            std::printf("\n");
        }
    }
}

void environment(Random& random) {
    arith::fpu().init();
    arith::_fpreset();
    // A mask of 0 selects no bit to change, so the call just returns the current word.
    std::printf("fpreset -> %04X\n", arith::_control87(0, 0));
    for (int i = 0; i < 64; ++i) {
        // The unit is not reset within the loop, so each call starts from the word that the calls
        // before it left. One wrong result can therefore carry on into the lines after it.
        unsigned int new_word = static_cast<unsigned int>(random.next());
        unsigned int mask = static_cast<unsigned int>(random.next());
        // One mask in four is limited to the low 13 bits; the others may have any of their 32 bits
        // set, including those that lie outside a 16-bit control word.
        if (i % 4 == 0) mask &= 0x1FFF;
        std::printf("control87 %08X %08X -> %04X\n", new_word, mask,
                    arith::_control87(new_word, mask));
    }
}

// cout's number text of random values at every precision the stream can hold, and a few beyond.
void number_printer(Random& random) {
    for (int i = 0; i < 1200; ++i) {
        Extended x = random_extended(random);
        // Gives -1 to 42, so a negative precision is included.
        int precision = static_cast<int>(random.below(44)) - 1;
        // Every third number is printed with precision 6. The random precision is drawn all the
        // same, so the sequence of draws does not depend on this choice.
        if (i % 3 == 0) precision = 6;
        // Clears what the previous number left behind, so that the flags printed belong to this
        // one.
        arith::fpu().init();
        const quadratic::console::NumberText text = quadratic::console::render_number(x, precision);
        // The length is passed along with the bytes, so the output does not depend on a NUL after
        // the text.
        std::printf("print %s %d -> \"%.*s\" f=%02X\n", hex(x).c_str(), precision,
                    static_cast<int>(text.size), text.bytes, arith::fpu().flags());
    }
}

// Text that the number reader meets: digit runs long and short, fractions, exponents within and
// far beyond the range, and stray characters that end or spoil a number.
std::string random_number_text(Random& random) {
    static constexpr std::array<const char*, 12> fixed = {
        "3.40282347e38", "3.40282357e38",
        "1e-46",         "1.40129846e-45",
        "7.0064923e-46", "-0",
        "4e4932",        "1.18973149535723176502e4932",
        "3.6e-4951",     "0.1",
        "16777217",      "1.e",
    };
    // One text in six comes from the fixed list, whose values the random digits would hardly hit.
    if (random.below(6) == 0) return fixed[random.below(fixed.size())];
    std::string text;
    switch (random.below(4)) {
        case 0: text += '-'; break;
        case 1: text += '+'; break;
        default: break;
    }
    // Appends to `text` through the reference it captures; a count of 0 adds nothing, and leading
    // zeros are possible.
    const auto digits = [&](std::uint32_t count) {
        for (std::uint32_t k = 0; k < count; ++k) text += static_cast<char>('0' + random.below(10));
    };
    // One number in four may have up to 59 digits before the point, the others at most 11.
    digits(random.below(4) == 0 ? random.below(60) : random.below(12));
    if (random.below(2) == 0) {
        text += '.';
        digits(random.below(4) == 0 ? random.below(40) : random.below(10));
    }
    if (random.below(2) == 0) {
        text += random.below(2) == 0 ? 'e' : 'E';
        if (random.below(3) == 0) text += random.below(2) == 0 ? '-' : '+';
        // One exponent in eight has 1 to 7 digits, which can go far out of range; the others have
        // 0 to 2, and with 0 the letter stands without a number.
        digits(random.below(8) == 0 ? 1 + random.below(7) : random.below(3));
    }
    // The index 0 to 4 picks one of the five characters of the literal and cannot reach its
    // closing NUL.
    if (random.below(4) == 0) text += "x. e+"[random.below(5)];
    return text;
}

void number_reader(Random& random) {
    for (int i = 0; i < 1500; ++i) {
        const std::string text = random_number_text(random);
        // Unit, control word and errno start afresh for each text, so a line does not depend on
        // the ones before it.
        arith::fpu().init();
        arith::_fpreset();
        arith::errno_value = 0;
        quadratic::testing::StringSource source(text);
        const quadratic::console::ScannedNumber number = quadratic::console::scan_number(source);
        // Saved now because the narrowing below may set errno as well; the line prints e= twice,
        // first as the scan left it and then as it stands after the narrowing.
        const int scan_errno = arith::errno_value;
        std::uint32_t narrowed = 0;
        // A failed scan is not narrowed, so its line shows float=00000000, and its flags come from
        // the scan alone.
        if (!number.failed()) narrowed = quadratic::console::narrow_to_float(number.value);
        std::printf("scan \"%s\" -> n=%u fail=%d end=%d over=%d %s e=%d float=%s e=%d f=%02X\n",
                    text.c_str(), static_cast<unsigned>(source.consumed()), number.failed() ? 1 : 0,
                    number.stopped_at_end() ? 1 : 0, number.overflowed() ? 1 : 0,
                    hex(number.value).c_str(), scan_errno, hex32(narrowed).c_str(),
                    arith::errno_value, arith::fpu().flags());
    }
}

}  // namespace

int main() {
    std::printf("fingerprint seed %016" PRIX64 "\n", kSeed);
    // One generator passes through all the parts in turn. An extra draw or a changed order in one
    // part shifts the values of the rest of the run, so outputs can be compared just between
    // builds with the same sequence.
    Random random(kSeed);
    std::vector<std::uint16_t> words = control_words();
    unit_operations(random, words);
    library_square_root(random, words);
    environment(random);
    number_printer(random);
    number_reader(random);
    // Output that could not be written makes the exit code 1, so that a shortened listing is not
    // taken for a complete one.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
