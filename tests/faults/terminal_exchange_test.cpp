// The key wait's exchange with a terminal that answers (kitty, xterm) while the system calls on
// the terminal fail in scripted ways: every write of the queries, the request and the restoring
// bytes goes on through EAGAIN, EINTR and short writes, so that each push is popped exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/faults/faulty_run.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_terminal.h"

namespace quadratic {
namespace {

using testing::Key;
using testing::Persona;
using testing::PtyChild;
using testing::ScriptedTerminal;
using Clock = std::chrono::steady_clock;

struct Row {
    const char* name;
    std::string rules;
};

TEST(FaultsInTheExchange, EveryPushIsPoppedOnceThroughFailingWrites) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const Persona kitty{.name = "kitty", .secondary = true, .kitty = true};
    const Persona xterm{
        .name = "xterm", .secondary = true, .modify_other_keys = true, .mode_reports = true};
    const Row rows[] = {
        {"writes not ready every other time", "write@tty:alternate:EAGAIN"},
        {"writes interrupted every other time", "write@tty:alternate:EINTR"},
        {"writes of one byte", "write@tty:max=1"},
        {"reads not ready every other time", "read@tty:alternate:EAGAIN"},
    };
    for (const Row& row : rows) {
        for (const Persona& persona : {kitty, xterm}) {
            SCOPED_TRACE(::testing::Message() << row.name << ", " << persona.name);
            const testing::TempDir dir("quadratic-exchange-faults");
            const std::string report_path = dir.file("report");
            PtyChild child = PtyChild::exec(
                testing::program_command(""),
                {.environment = testing::faulty_environment(row.rules, report_path)});
            const termios before = child.mode();
            ScriptedTerminal terminal(child, persona, {});
            ASSERT_TRUE(child.wait_for("chlen"));
            ASSERT_TRUE(child.send("1 -3 2\r"));
            const auto limit = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < limit && child.running() &&
                   (terminal.pushes() + terminal.modify_other_keys() == 0 || !terminal.idle() ||
                    Clock::now() - terminal.last_written() < std::chrono::milliseconds(50)))
                terminal.run_for(1);
            terminal.type(Key::q);
            ASSERT_TRUE(terminal.run_until_end(5000));
            const int status = child.wait();
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 'q');
            EXPECT_EQ(terminal.pushes(), terminal.pops());
            EXPECT_EQ(terminal.stack_depth(), 0u);
            EXPECT_EQ(terminal.modify_other_keys(), 0);
            EXPECT_TRUE(terminal.num_lock());
            EXPECT_FALSE(terminal.application_keypad());
            EXPECT_TRUE(testing::same_mode(child.mode(), before));
            EXPECT_EQ(child.take_unread(), "");
            // The fault met the exchange: a rule that never fired checked nothing.
            EXPECT_EQ(testing::rules_not_met(row.rules, testing::read_file(report_path)),
                      std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace quadratic
