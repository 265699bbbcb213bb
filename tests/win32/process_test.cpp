/*
 * Checks how a process ends and how the console calls behave without a console. Both need a
 * process of their own, so each parent test starts this executable again with one Win32Child test
 * selected and judges it from outside, by its exit code and captured output.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "tests/win32/child.h"

namespace quadratic::platform {
namespace {

void exit_procedure() {
    std::fputs("exit procedure ran\n", stdout);
    // Flushed at once, so that the text would reach the parent's capture file even if the process
    // ended abruptly right afterwards.
    std::fflush(stdout);
}

TEST(Win32Child, EndsWithTheGivenStatus) {
    if (!testing::in_child()) GTEST_SKIP() << "runs as a child of the end-of-process test";
    std::atexit(exit_procedure);
    end_process(static_cast<std::uint32_t>(std::stoul(testing::environment("QUADRATIC_STATUS"))));
}

TEST(Win32Process, TheExitCodeKeepsAll32BitsAndNoExitProcedureRuns) {
    // 256 would come back as 0 if only the low 8 bits survived, and the last four have the top bit
    // set, so they would show a loss of the high bits.
    const std::uint32_t statuses[] = {0,           3,           113,         255,        256,
                                      0xFFFFFFFFu, 0xC0000090u, 0xC000008Eu, 0xC0000091u};
    for (const std::uint32_t status : statuses) {
        testing::ProcessOptions options;
        options.variables = {{"QUADRATIC_STATUS", std::to_string(status)}};
        const testing::ProcessResult child =
            testing::run_child("Win32Child.EndsWithTheGivenStatus", options);
        ASSERT_TRUE(child.started);
        EXPECT_EQ(child.exit_code, status) << std::hex << "status 0x" << status;
        // passed() is no use here: the child ends inside its test, before the report line that
        // passed() looks for.
        EXPECT_EQ(child.output.find("exit procedure ran"), std::string::npos) << child.output;
    }
}

TEST(Win32Child, FindsNoConsole) {
    if (!testing::in_child()) GTEST_SKIP() << "runs as a child of the no-console test";
    const Handle console = console_open();
    EXPECT_EQ(console, kInvalidHandle);
    ConsoleMode mode;
    EXPECT_FALSE(console_get_mode(console, mode));
    EXPECT_FALSE(console_set_raw_mode(console, mode));
    EXPECT_FALSE(console_set_mode(console, mode));
    InputEvent event;
    // This has to fail without waiting for a key, because the parent waits for the child with no
    // time limit.
    EXPECT_FALSE(console_read_event(console, event));
    console_close(console);
}

TEST(Win32Console, AProcessWithoutAConsoleFailsEveryConsoleOperationAtOnce) {
    testing::ProcessOptions options;
    options.creation_flags = DETACHED_PROCESS;
    const testing::ProcessResult child = testing::run_child("Win32Child.FindsNoConsole", options);
    ASSERT_TRUE(child.started);
    EXPECT_TRUE(child.passed()) << child.output;
}

}  // namespace
}  // namespace quadratic::platform
