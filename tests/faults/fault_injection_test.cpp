// The real program with its system calls failing in scripted ways: every byte on standard output
// and error and the exit status, for a dialogue that prints roots, one that reports the square root
// error, and one that faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/faulty_run.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/pty.h"

namespace quadratic {
namespace {

using testing::Err;
using testing::In;
using testing::Out;
using testing::Scene;

using testing::kDomainReport;
using testing::kInvalidReport;
using testing::kLastLine;
using testing::kPrompt;
using testing::kTail;
constexpr int kNoConsole = 255;  // the low byte of the key wait's -1
constexpr int kInvalid = 0x90;   // the low byte of the invalid-operation fault's status

std::string roots(const std::string& x1, const std::string& x2) {
    return testing::root_lines(x1, x2);
}

struct Expected {
    std::string out;
    std::string err;
    int status;
};

struct Dialogue {
    const char* name;
    std::string input;
    Expected plain;  // what comes out without a fault
};

const Dialogue kRoots{"Roots", "1 -3 2\n", {kPrompt + roots("2", "1") + kTail, "", kNoConsole}};
const Dialogue kSqrtReport{
    "SqrtReport",
    "1 1 1\n",
    {kPrompt + roots("+NAN", "+NAN") + kTail, kDomainReport + kDomainReport, kNoConsole}};
const Dialogue kFault{"Fault", "0 0 0\n", {kPrompt, kInvalidReport, kInvalid}};

// What a row must give for a dialogue, from what the dialogue gives without a fault.
using Expectation = std::function<Expected(const Dialogue&)>;

Expected unchanged(const Dialogue& d) { return d.plain; }

struct Row {
    const char* name;
    std::string rules;
    Scene scene;
    Expectation expected = unchanged;
};

// Standard output's writes are the prompt, x1's line, x2's line, and the two lines of the tail.
// A write that fails makes cout bad: later insertions add nothing, but the bytes that did not go
// out stay pending and go out at the next flush (the one that cin's tie makes before reading, or
// that the next endl makes), so nothing already inserted is lost while the descriptor takes bytes.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"NoFault", "", {}},
        {"EveryOtherReadInterrupted", "read:alternate:EINTR", {}},
        {"EveryOtherWriteInterrupted", "write:alternate:EINTR", {}},
        {"EveryOtherPollInterrupted", "poll:alternate:EINTR;read@0:alternate:EAGAIN", {}},
        {"ReadsOfOneByte", "read:max=1", {}},
        {"ReadsOfHalfTheCount", "read:half", {}},
        {"WritesOfOneByte", "write:max=1", {}},
        {"WritesOfHalfTheCount", "write:half", {}},
        {"StandardInputNotReadyEveryOtherRead", "read@0:alternate:EAGAIN", {}},
        {"StandardOutputNotReadyEveryOtherWrite", "write@1:alternate:EAGAIN", {}},
        {"AllTheShortAndInterruptedCallsAtOnce",
         "read:max=1;write:max=1;read:alternate:EINTR;write:alternate:EAGAIN;poll:alternate:EINTR",
         {}},
        {"NonBlockingStandardInputWhoseBytesComeLate", "", {.in = In::late_nonblocking_pipe}},
        {"NonBlockingStandardOutputThatIsFull", "", {.out = Out::full_nonblocking_pipe}},
        {"AllThreeNonBlockingAndWritesOfOneByte",
         "write:max=1",
         {.in = In::late_nonblocking_pipe,
          .out = Out::full_nonblocking_pipe,
          .err = Err::full_nonblocking_pipe}},

        {"StandardOutputFullFromTheFirstWrite",
         "write@1:from=1:ENOSPC",
         {},
         [](const Dialogue& d) {
             return Expected{"", d.plain.err, d.plain.status};
         }},
        {"StandardOutputFirstWriteOnlyFails",
         "write@1:only=1:EIO",
         {},
         [](const Dialogue& d) {
             return Expected{kPrompt, d.plain.err, d.plain.status};
         }},
        // The handle's write stops after a part: that part counts as written, and the rest of
        // the prompt goes out at the next flush, none of it twice.
        {"StandardOutputWriteStopsPartWay",
         "write@1:max=10;write@1:only=2:EIO",
         {},
         [](const Dialogue& d) {
             return Expected{kPrompt, d.plain.err, d.plain.status};
         }},
        {"StandardOutputToTheFullDevice",
         "",
         {.out = Out::full_device},
         [](const Dialogue& d) {
             return Expected{"", d.plain.err, d.plain.status};
         }},

        // Standard input that fails reads as its end: the coefficients missing are zero.
        {"StandardInputErrorFromTheFirstRead",
         "read@0:from=1:EIO",
         {},
         [](const Dialogue&) {
             return Expected{kPrompt, kInvalidReport, kInvalid};
         }},
        {"StandardInputErrorFromTheFourthOneByteRead",
         "read@0:max=1;read@0:from=4:EIO",
         {},
         [](const Dialogue& d) {
             // Three bytes arrive: "1 -" (a sign without digits), "1 1" or "0 0".
             if (d.input == kRoots.input)
                 return Expected{kPrompt + roots("0", "0") + kTail, "", kNoConsole};
             if (d.input == kSqrtReport.input)
                 return Expected{kPrompt + roots("0", "-1") + kTail, "", kNoConsole};
             return d.plain;
         }},
        {"StandardInputNotReadyAndItsWaitFails",
         "read@0:only=1:EAGAIN;poll@0:from=1:ENOMEM",
         {},
         [](const Dialogue&) {
             return Expected{kPrompt, kInvalidReport, kInvalid};
         }},
        {"StandardOutputNotReadyAndItsWaitFailsOnce",
         "write@1:only=1:EAGAIN;poll@1:only=1:ENOMEM",
         {},
         [](const Dialogue& d) {
             return Expected{kPrompt, d.plain.err, d.plain.status};
         }},
        {"StandardInputFstatFails",
         "fstat@0:from=1:EBADF",
         {},
         [](const Dialogue&) {
             return Expected{kPrompt, kInvalidReport, kInvalid};
         }},
        {"StandardOutputFstatFails",
         "fstat@1:from=1:EBADF",
         {},
         [](const Dialogue& d) {
             return Expected{"", d.plain.err, d.plain.status};
         }},
        {"StandardErrorFstatFails",
         "fstat@2:from=1:EBADF",
         {},
         [](const Dialogue& d) {
             return Expected{d.plain.out, "", d.plain.status};
         }},
    };
    return table;
}

// Rows about standard output's later writes, for the dialogues that get past the prompt.
const std::vector<Row>& later_output_rows() {
    static const std::vector<Row> table = {
        {"StandardOutputPipeClosedAfterThePrompt",
         "",
         {.in = In::late_nonblocking_pipe, .out = Out::pipe_closed_after_prompt},
         [](const Dialogue& d) {
             return Expected{kPrompt, d.plain.err, d.plain.status};
         }},
        {"StandardOutputFullFromTheSecondWrite",
         "write@1:from=2:ENOSPC",
         {},
         [](const Dialogue& d) {
             return Expected{kPrompt, d.plain.err, d.plain.status};
         }},
        {"StandardOutputErrorFromTheFourthWrite",
         "write@1:from=4:EIO",
         {},
         [](const Dialogue& d) {
             return Expected{d.plain.out.substr(0, d.plain.out.find("The author")), d.plain.err,
                             d.plain.status};
         }},
        {"StandardOutputSecondWriteOnlyFails",
         "write@1:only=2:ENOSPC",
         {},
         [](const Dialogue& d) {
             // x1's line goes out at x2's endl; nothing after it is inserted.
             const std::string x1_line =
                 d.plain.out.substr(kPrompt.size(), d.plain.out.find("x2=") - kPrompt.size());
             return Expected{kPrompt + x1_line, d.plain.err, d.plain.status};
         }},
    };
    return table;
}

// Rows about standard error, for the dialogues that write to it: the square root's two reports, and
// the fault's report.  (The terminal-mode calls and the terminal device's open are met at a
// terminal: FaultInjectionAtTerminal below.)
const std::vector<Row>& error_rows() {
    static const std::vector<Row> table = {
        {"StandardErrorNotReadyEveryOtherWrite", "write@2:alternate:EAGAIN", {}},
        {"NonBlockingStandardErrorThatIsFull", "", {.err = Err::full_nonblocking_pipe}},
        // Each report goes to the handle in three writes, none of them retried.
        {"StandardErrorFullFromTheFirstWrite",
         "write@2:from=1:ENOSPC",
         {},
         [](const Dialogue& d) {
             return Expected{d.plain.out, "", d.plain.status};
         }},
        {"StandardErrorErrorFromTheSecondWrite",
         "write@2:from=2:EIO",
         {},
         [](const Dialogue& d) {
             return Expected{d.plain.out, d.plain.err.substr(0, 2), d.plain.status};
         }},
        {"StandardErrorSecondWriteOnlyFails",
         "write@2:only=2:ENOSPC",
         {},
         [](const Dialogue& d) {
             return Expected{d.plain.out,
                             d.plain.err.empty()
                                 ? ""
                                 : "\r\n" + d.plain.err.substr(d.plain.err.find("\r\n", 2)),
                             d.plain.status};
         }},

    };
    return table;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << " [" << row.rules << "]"; }
void PrintTo(const Dialogue& dialogue, std::ostream* out) { *out << dialogue.name; }

class FaultInjection : public ::testing::TestWithParam<std::tuple<Row, Dialogue>> {};

TEST_P(FaultInjection, WritesExactlyWhatMustComeOut) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const auto& [row, dialogue] = GetParam();
    SCOPED_TRACE("QUADRATIC_FAULTS=" + row.rules);
    const Expected expected = row.expected(dialogue);
    const testing::FaultyRun r = testing::run_with_faults(dialogue.input, row.rules, row.scene);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(r.status, expected.status);
    // Each rule of the row met the program: without it the case would check the run without a
    // fault.
    EXPECT_EQ(testing::rules_not_met(row.rules, r.report), std::vector<std::string>{}) << r.report;
}

const auto case_name = [](const auto& test) {
    return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
};

INSTANTIATE_TEST_SUITE_P(Table, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(rows()),
                                            ::testing::Values(kRoots, kSqrtReport, kFault)),
                         case_name);

INSTANTIATE_TEST_SUITE_P(LaterOutputTable, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(later_output_rows()),
                                            ::testing::Values(kRoots, kSqrtReport)),
                         case_name);

INSTANTIATE_TEST_SUITE_P(ErrorTable, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(error_rows()),
                                            ::testing::Values(kSqrtReport, kFault)),
                         case_name);

// A rule that the library cannot read ends the run before the program starts, so that a typo never
// turns a row into the run without a fault.
class UnparsableRule : public ::testing::TestWithParam<const char*> {};

TEST_P(UnparsableRule, EndsTheRunWithStatus125AndSaysWhichRule) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const std::string rule = GetParam();
    const testing::FaultyRun r = testing::run_with_faults(kRoots.input, "read:max=1;" + rule);
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fault library: a rule that does not parse: " + rule + "\n");
    EXPECT_EQ(r.report, "unparsable " + rule + "\n");
}

INSTANTIATE_TEST_SUITE_P(Rules, UnparsableRule,
                         ::testing::Values("wirte@1:from=1:EIO", "write@1:form=1:EIO",
                                           "write@1:from=0:EIO", "write@1:from=x:EIO",
                                           "write@one:from=1:EIO", "write@1:from=1:EOI", "write",
                                           "write@1:from=1:EIO:extra", "poll:max=1",
                                           "read:half:EIO", "write@1:alternates:EIO", "read:max=0"),
                         [](const auto& test) { return "Case" + std::to_string(test.index); });

TEST(FaultLibrary, ReportsEachRuleThatChangedACallOnce) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    // Rule 1 can never match (descriptor 9), rule 2 is the same as rule 0 and comes after it, so
    // rule 0 takes every failure.
    const testing::FaultyRun r = testing::run_with_faults(
        kRoots.input, "write@1:only=1:EINTR;write@9:from=1:EIO;write@1:only=1:EIO;read:max=1");
    EXPECT_EQ(r.report, "fired 0\nfired 3\n");
    EXPECT_EQ(
        testing::rules_not_met(
            "write@1:only=1:EINTR;write@9:from=1:EIO;write@1:only=1:EIO;read:max=1", r.report),
        (std::vector<std::string>{"1: write@9:from=1:EIO", "2: write@1:only=1:EIO"}));
}

// At a terminal: the key wait's own failures.  Whatever fails, the wait ends (with -1, exit status
// 255, when it cannot read a key) and the terminal is left in the mode it had.
struct TerminalRow {
    const char* name;
    std::string rules;
    std::string key;        // typed once the wait has switched the mode; empty: none is needed
    bool reaches_key_wait;  // the last line comes out and the wait starts
    int status;
    bool typed_ahead = false;  // the key comes with the coefficients, before the wait starts
};

void PrintTo(const TerminalRow& row, std::ostream* out) {
    *out << row.name << " [" << row.rules << "]";
}

class FaultInjectionAtTerminal : public ::testing::TestWithParam<TerminalRow> {};

TEST_P(FaultInjectionAtTerminal, WaitEndsWithThisStatusAndTheModeAsItWas) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const TerminalRow& row = GetParam();
    const testing::TempDir dir("quadratic-faults");
    const std::string report_path = dir.file("report");
    testing::PtyChild child = testing::PtyChild::exec(
        testing::program_command(""),
        {.environment = testing::faulty_environment(row.rules, report_path)});
    ASSERT_TRUE(child.started());
    const termios before = child.mode();
    ASSERT_TRUE(child.wait_for("chlen"));
    ASSERT_TRUE(child.send(row.typed_ahead ? "1 -3 2\r" + row.key : "1 -3 2\r"));
    if (row.reaches_key_wait && !row.typed_ahead) {
        ASSERT_TRUE(child.wait_for(kLastLine));
        if (!row.key.empty()) {
            ASSERT_TRUE(testing::wait_for_mode_zero(child));
            ASSERT_TRUE(child.send(row.key));
        }
    }
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), row.status);
    EXPECT_TRUE(testing::same_mode(child.mode(), before));
    const std::string report = testing::read_file(report_path);
    EXPECT_EQ(testing::rules_not_met(row.rules, report), std::vector<std::string>{}) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultInjectionAtTerminal,
    ::testing::Values(
        TerminalRow{"NoFault", "", "q", true, 'q'},
        TerminalRow{"ModeCannotBeRead", "tcgetattr@tty:from=1:EIO", "", true, kNoConsole},
        TerminalRow{"ModeSwitchFails", "tcsetattr:only=1:EIO", "", true, kNoConsole},
        TerminalRow{"ModeSwitchAndRestoreInterrupted", "tcsetattr:alternate:EINTR", "q", true, 'q'},
        // The rest of a sequence cannot be waited for: no key is made up from what has come.
        TerminalRow{"PollFailsAfterAnEscape", "poll@tty:from=3:ENOMEM", "\x1b", true, kNoConsole},
        TerminalRow{"KeyReadFails", "read@tty:from=1:EIO", "q", true, kNoConsole},
        TerminalRow{"KeyReadNotReadyOnce", "read@tty:only=1:EAGAIN", "q", true, 'q'},
        // The key is ready, another reader takes it, and the wait for the next one fails.  The key
        // is typed ahead, so that no exchange runs and the polls before the read are counted.
        TerminalRow{"KeyReadNotReadyAndPollFails", "read@tty:only=1:EAGAIN;poll@tty:from=4:ENOMEM",
                    "q", true, kNoConsole, true},
        TerminalRow{"KeyReadsInterrupted", "read@tty:alternate:EINTR", "\x1b[A", true, 0},
        TerminalRow{"TerminalDeviceFailsToOpen", "open:from=1:ENXIO", "", true, kNoConsole},
        TerminalRow{"StandardInputReadFails", "read@0:from=1:EIO", "", false, kInvalid},
        TerminalRow{"WritesOfOneByte", "write:max=1", "q", true, 'q'}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quadratic
