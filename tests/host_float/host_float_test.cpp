// The program does no host floating point: it gives the same bytes with the host's units set to
// trap at the first floating-point instruction (the preloaded trap library), and no floating-point
// instruction is in it at all.  A variant with one planted host division shows that each check
// catches one.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dialogue_texts.h"
#include "tests/support/run_program.h"

namespace quadratic {
namespace {

using testing::kDomainReport;
using testing::kPrompt;
using testing::kTail;
using testing::RunResult;

// The programs, the trap library, the disassembler, and the loader that runs the programs when
// they are not the build machine's own (empty otherwise).
const std::string kProgram = QUADRATIC_HOST_FLOAT_PROGRAM;
const std::string kPlanted = QUADRATIC_HOST_FLOAT_PLANTED;
const std::string kTrap = QUADRATIC_HOST_FLOAT_TRAP;
const std::string kObjdump = QUADRATIC_HOST_FLOAT_OBJDUMP;
const std::string kLoader = QUADRATIC_HOST_FLOAT_LOADER;

enum class Units { as_they_are, trapping };

// One run without a console; under the trap library when asked, which the target's loader takes as
// an argument and the build machine's from LD_PRELOAD.
RunResult run(const std::string& program, Units units, const std::string& input) {
    std::string runner = kLoader;
    testing::Launch launch;
    if (units == Units::trapping) {
        if (!kLoader.empty()) {
            runner += " --preload " + kTrap;
        } else {
            std::vector<std::string> environment;
            for (char** e = environ; *e != nullptr; ++e)
                if (std::string(*e).rfind("LD_PRELOAD=", 0) != 0) environment.emplace_back(*e);
            environment.push_back("LD_PRELOAD=" + kTrap);
            launch.environment = environment;
        }
    }
    setenv("QUADRATIC_EXE", program.c_str(), 1);
    if (runner.empty()) {
        unsetenv("QUADRATIC_RUNNER");
    } else {
        setenv("QUADRATIC_RUNNER", runner.c_str(), 1);
    }
    return testing::run(input, launch);
}

struct Case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

std::string roots(const std::string& x1, const std::string& x2) {
    return kPrompt + testing::root_lines(x1, x2) + kTail;
}

// The dialogue, a root that needs the square root, each fault, the square root's report, and a
// discriminant that underflows, which a host unit flushing to zero would get wrong.
const Case kCases[] = {
    {"two roots", "1 -3 2\n", roots("2", "1"), "", 255},
    {"square root", "1 0 -2\n", roots("1.41421", "-1.41421"), "", 255},
    {"tiny coefficients", "1e-30 1e-30 1e-30\n", roots("-0.5", "-0.5"), "", 255},
    {"square root report", "1 1 1\n", roots("+NAN", "+NAN"), kDomainReport + kDomainReport, 255},
    {"invalid operation", "0 0 0\n", kPrompt, testing::kInvalidReport, 144},
    {"zero divide", "0 0.1 5\n", kPrompt, testing::kZeroDivideReport, 142},
    {"overflow", "1 2e19 0\n", kPrompt, testing::kOverflowReport, 145},
};

TEST(HostFloat, TheProgramGivesTheSameBytesWithTheHostUnitsTrapping) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(kProgram, Units::trapping, c.input);
        EXPECT_EQ(r.signal, 0) << "signal " << r.signal << " (SIGFPE is " << SIGFPE << ")";
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(HostFloat, APlantedHostDivisionEndsEveryRunWithTheTrap) {
    // Without the trap the planted division changes nothing that a comparison of outputs sees.
    const RunResult plain = run(kPlanted, Units::as_they_are, kCases[0].input);
    EXPECT_EQ(plain.signal, 0);
    EXPECT_EQ(plain.out, kCases[0].out);
    EXPECT_EQ(plain.status, kCases[0].status);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(kPlanted, Units::trapping, c.input).signal, SIGFPE);
    }
}

// Whether an instruction (its AT&T mnemonic, as objdump prints it) is a floating-point one: every
// x87 instruction (their names all begin with f), and the SSE and AVX ones that compute, compare or
// convert floating-point values or touch their control register (FMA among them).  Moves and
// bitwise operations on the vector registers are no floating-point arithmetic: the compiler copies
// and clears memory with them.
bool is_floating_point(const std::string& mnemonic) {
    const bool avx = mnemonic.size() > 1 && mnemonic[0] == 'v';
    const std::string name = avx ? mnemonic.substr(1) : mnemonic;
    if (name.size() < 2) return false;
    if (name[0] == 'f' || name.rfind("cvt", 0) == 0) return true;
    if (name == "ldmxcsr" || name == "stmxcsr") return true;
    for (const char* compare : {"comiss", "comisd", "ucomiss", "ucomisd"})
        if (name == compare) return true;
    const std::string suffix = name.substr(name.size() - 2);
    if (suffix != "ss" && suffix != "sd" && suffix != "ps" && suffix != "pd") return false;
    const std::string stem = name.substr(0, name.size() - 2);
    for (const char* operation : {"add", "sub", "mul", "div", "sqrt", "min", "max", "rcp", "rsqrt",
                                  "round", "dp", "hadd", "hsub", "addsub"})
        if (stem == operation) return true;
    return stem.rfind("cmp", 0) == 0;  // cmpss, cmpltsd, cmpneqps, ...
}

bool is_prefix(const std::string& word) {
    for (const char* prefix : {"rep", "repz", "repnz", "repe", "repne", "lock", "bnd", "notrack",
                               "data16", "addr32", "cs", "ds", "es", "fs", "gs", "ss"})
        if (word == prefix) return true;
    return false;
}

// The floating-point instructions in a program, as "function: instruction" lines.
std::vector<std::string> floating_point_instructions(const std::string& program) {
    std::vector<std::string> found;
    const std::string command = kObjdump + " -d --no-show-raw-insn " + program;
    FILE* listing = popen(command.c_str(), "r");
    if (listing == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return found;
    }
    std::string function, line;
    int lines = 0;
    for (char buffer[512]; fgets(buffer, sizeof buffer, listing) != nullptr;) {
        line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const auto open = line.find(" <");
        const bool header = line.size() > 2 && line.compare(line.size() - 2, 2, ">:") == 0;
        if (header && open != std::string::npos) {
            function = line.substr(open + 2, line.size() - open - 4);
            continue;
        }
        // An instruction: "  address:<tab>mnemonic operands".
        const auto address = line.find_first_not_of(' ');
        const auto tab = line.find(":\t");
        if (address == std::string::npos || tab == std::string::npos || tab == address ||
            line.find_first_not_of("0123456789abcdef", address) != tab)
            continue;
        ++lines;
        std::istringstream words(line.substr(tab + 2));
        std::string mnemonic;
        while (words >> mnemonic && is_prefix(mnemonic)) {
        }
        if (is_floating_point(mnemonic)) found.push_back(function + ": " + line.substr(tab + 2));
    }
    EXPECT_EQ(pclose(listing), 0) << command;
    EXPECT_GT(lines, 100) << "the disassembly of " << program << " is too short to be one";
    return found;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i) text += "\n  " + lines[i];
    return text;
}

TEST(HostFloat, TheScanTellsFloatingPointInstructionsFromTheOthers) {
    for (const char* mnemonic : {"fldcw", "fstpl", "fdivrp", "fildll", "fnstsw", "divsd", "addss",
                                 "sqrtpd", "cmpltsd", "ucomisd", "comiss", "cvtsi2sd", "cvttss2si",
                                 "vmulsd", "vfmadd231sd", "vcvtdq2ps", "ldmxcsr", "maxps"})
        EXPECT_TRUE(is_floating_point(mnemonic)) << mnemonic;
    for (const char* mnemonic :
         {"movsd", "movss", "movaps", "movups", "xorps", "andpd", "pxor", "movdqa", "punpcklqdq",
          "vzeroupper", "divl", "mulq", "subq", "addl", "cmpxchg", "cmpsb", "cltq", "imul", "sar"})
        EXPECT_FALSE(is_floating_point(mnemonic)) << mnemonic;
}

TEST(HostFloat, TheProgramHoldsNoFloatingPointInstruction) {
    const std::vector<std::string> found = floating_point_instructions(kProgram);
    EXPECT_TRUE(found.empty()) << found.size() << " floating-point instructions:" << listed(found);
}

TEST(HostFloat, TheScanFindsThePlantedDivision) {
    const std::vector<std::string> found = floating_point_instructions(kPlanted);
    bool division = false;
    for (const std::string& line : found)
        division = division ||
                   (line.rfind("main: ", 0) == 0 && line.find("div") != std::string::npos);
    EXPECT_TRUE(division) << "found:" << listed(found);
}

}  // namespace
}  // namespace quadratic
