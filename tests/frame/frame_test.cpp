// The frame over a scripted platform: the order of start-up and shut-down, the status, the write
// of pending output at exit, and the fault path that skips shut-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arith/math_error.h"
#include "arith/unit.h"
#include "console/descriptor.h"
#include "console/getch.h"
#include "console/standard_streams.h"
#include "frame/frame.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/fake_platform.h"

namespace quadratic::frame {
namespace {

using testing::fake;
using testing::key_event;
namespace vk = platform::vk;

// The fake platform ends a process by throwing ProcessEnded, so the status comes back through the
// catch. If process_entry returns instead, the test is marked failed but goes on, with 0 as a
// filler status.
std::uint32_t run_process() {
    try {
        process_entry();
    } catch (const testing::ProcessEnded& ended) {
        return ended.status;
    }
    ADD_FAILURE() << "the process did not end";
    return 0;
}

// The position of the first recorded call that starts with prefix, or the number of calls.
std::size_t position(const std::string& prefix) {
    // A missing call gives calls.size(), one past the last index: a missing left side makes an
    // EXPECT_LT between positions fail, and equality with the size proves that a call never came.
    // The prefix "write" matches a write to whichever handle comes first.
    const auto& calls = fake().calls;
    const auto it = std::find_if(calls.begin(), calls.end(),
                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return static_cast<std::size_t>(it - calls.begin());
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        testing::reset_fake();
        // The unit and the report hook are globals that outlive a test. Clearing the hook lets the
        // start-up test see process_entry install it, not a leftover of an earlier run.
        arith::fpu().init();
        arith::_pmatherr = nullptr;
        fake().files[0].input = "1 -3 2\n";
        // The character 'q' is 113, the status that a normal run ends with.
        fake().events = {key_event(vk::letter('Q'), 0, 'q', false), key_event(vk::kShift),
                         key_event(vk::letter('Q'), 0, 'q')};
    }
};

TEST_F(Frame, StartUpPreparesTheUnitAndTheReportBeforeTheConsoleAndTheStreams) {
    unsigned control_at_open = 0;
    bool matherr_at_open = false;
    // The state is sampled while console_open is being recorded; looking after the run would not
    // show which came first. The hook refers to locals of this test, so it must not be called once
    // the test returns.
    fake().on_call = [&](const std::string& call) {
        if (call == "console_open") {
            control_at_open = arith::fpu().control_word();
            matherr_at_open = arith::_pmatherr == arith::_matherr;
        }
    };
    EXPECT_EQ(run_process(), 113u);
    EXPECT_EQ(control_at_open, 0x1332u);
    EXPECT_TRUE(matherr_at_open);
    // Console input, then the descriptors, then the first write (the prompt).
    EXPECT_LT(position("console_open"), position("inherited_descriptor_table"));
    EXPECT_LT(position("inherited_descriptor_table"), position("standard_handle 0"));
    EXPECT_LT(position("standard_handle 0"), position("standard_handle 1"));
    EXPECT_LT(position("standard_handle 1"), position("standard_handle 2"));
    EXPECT_LT(position("standard_handle 2"), position("write"));
}

TEST_F(Frame, KeyCodeBecomesTheStatusAfterTheStreamsAndTheConsoleAreTakenDown) {
    EXPECT_EQ(run_process(), 113u);
    const std::vector<std::string>& calls = fake().calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "console_close " + std::to_string(testing::kFakeConsole));
    EXPECT_EQ(calls.back(), "end_process 113");
    // The mode is set back (its saved value 0xA7) before shut-down.
    EXPECT_LT(position("console_set_mode 167"), position("console_close"));
    EXPECT_EQ(fake().files[1].written(),
              testing::kPrompt + testing::root_lines("2", "1") + testing::kTail);
}

TEST_F(Frame, ExitWritesOutPendingOutputBeforeClosingTheConsole) {
    console::open_console_input();
    console::bind_descriptors();
    console::setup_standard_streams();
    console::cout << "pending";
    // Drops the calls made by the set-up above, so that the exact comparison below sees only what
    // exit does.
    fake().calls.clear();
    try {
        exit(-1);
    } catch (const testing::ProcessEnded& ended) {
        // The status is unsigned: -1 becomes 0xFFFFFFFF, recorded in decimal as 4294967295.
        EXPECT_EQ(ended.status, 0xFFFFFFFFu);
    }
    EXPECT_EQ(fake().files[1].written(), "pending");
    EXPECT_EQ(fake().calls,
              (std::vector<std::string>{"write 11",
                                        "console_close " + std::to_string(testing::kFakeConsole),
                                        "end_process 4294967295"}));
}

TEST_F(Frame, NoConsoleEndsWithMinusOneAfterTheWholeDialogue) {
    fake().console_present = false;
    EXPECT_EQ(run_process(), 0xFFFFFFFFu);
    EXPECT_NE(fake().files[1].written().find(testing::kLastLine + "\r\n"), std::string::npos);
}

TEST_F(Frame, FaultReportsOnStandardErrorAndSkipsTheKeyWaitAndShutDown) {
    // With all coefficients zero the division is 0/0, an invalid operation, hence the status
    // 0xC0000090.
    fake().files[0].input = "0 0 0\n";
    EXPECT_EQ(run_process(), 0xC0000090u);
    EXPECT_EQ(
        fake().files[2].writes,
        (std::vector<std::string>{"\r\n", "floating-point fault: invalid operation", "\r\n"}));
    // Both positions equal the number of calls, so neither call was made.
    EXPECT_EQ(position("console_get_mode"), fake().calls.size());
    EXPECT_EQ(position("console_close"), fake().calls.size());
}

TEST_F(Frame, FaultWritesOutWhatCoutHoldsFirst) {
    // The roots are 0 and -1e10/1e-30 = -1e40, whose size is beyond the largest float, about
    // 3.4e38: an overflow, 0xC0000091. By then "x1=" is already in cout and must still come out.
    fake().files[0].input = "1e-30 1e10 0\n";
    EXPECT_EQ(run_process(), 0xC0000091u);
    EXPECT_EQ(fake().files[1].written(), testing::kPrompt + "x1=");
    const auto& calls = fake().calls;
    const auto last_out = std::find(calls.rbegin(), calls.rend(), "write 11");
    // Turns the reverse iterator into a forward index: for a match at index 3, rend() - last_out
    // is 4, less 1 gives 3. Without a match the -1 wraps to a huge value and the check fails.
    EXPECT_LT(static_cast<std::size_t>(calls.rend() - last_out - 1), position("write 12"));
}

}  // namespace
}  // namespace quadratic::frame
