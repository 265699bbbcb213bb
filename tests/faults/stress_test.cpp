// The program under load: a gibibyte of one kind of input through a pipe with its memory bounded,
// and signals at random moments of the key wait, which never leave the terminal in mode 0 and
// never leave the program hanging.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dialogue_texts.h"
#include "tests/support/pty.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/seed.h"
#include "tests/support/splitmix.h"

namespace quadratic {
namespace {

using testing::kInvalidReport;
using testing::kLastLine;
using testing::kPrompt;
using testing::kTail;

#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryBoundKiB = 512 * 1024;  // the sanitizer's shadow and quarantine
#else
constexpr long kMemoryBoundKiB = 16 * 1024;
#endif

struct HugeInput {
    const char* name;
    char byte;
    bool read_to_the_end;  // the program reads every byte (else it stops at the first one)
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const HugeInput& input, std::ostream* out) { *out << input.name; }

class LongHugeInput : public ::testing::TestWithParam<HugeInput> {};

// 1 GiB of one byte through a pipe, written by a process of its own; the program's peak memory and
// exit as wait4 reports them.
TEST_P(LongHugeInput, EndsAsItMustWithItsMemoryBounded) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const HugeInput& input = GetParam();
    constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t feeder = fork();
    if (feeder == 0) {
        signal(SIGPIPE, SIG_IGN);
        close(fds[0]);
        const std::string block(1 << 16, input.byte);
        for (std::uint64_t left = kSize; left > 0;) {
            const ssize_t n =
                write(fds[1], block.data(), left < block.size() ? left : block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(1);  // the reader has gone
            left -= static_cast<std::uint64_t>(n);
        }
        _exit(0);
    }
    const testing::TempDir dir("quadratic-stress");
    const std::string out_path = dir.file("out"), err_path = dir.file("err");
    std::vector<std::string> command = testing::program_command("");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[0]);
    close(fds[1]);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int feeder_status = 0;
    waitpid(feeder, &feeder_status, 0);
    std::printf("%s: %.1f s, peak %ld KiB\n", input.name, seconds, usage.ru_maxrss);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), input.status);
    EXPECT_EQ(testing::read_file(out_path), input.out);
    EXPECT_EQ(testing::read_file(err_path), input.err);
    EXPECT_LT(usage.ru_maxrss, kMemoryBoundKiB);
    if (input.read_to_the_end) {
        EXPECT_TRUE(WIFEXITED(feeder_status) && WEXITSTATUS(feeder_status) == 0)
            << "the program stopped reading before the end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LongHugeInput,
    ::testing::Values(
        // Nothing but white space and then the end: every coefficient is zero.
        HugeInput{"Blanks", ' ', true, kPrompt, kInvalidReport, 0x90},
        // One number of 2^30 digits: beyond the range, so the largest float; the rest are zero.
        HugeInput{"OneDigitString", '7', true, kPrompt + "x1=0\r\nx2=0\r\n" + kTail, "", 255},
        // Carriage returns never arrive: the input is empty.
        HugeInput{"CarriageReturns", '\r', true, kPrompt, kInvalidReport, 0x90},
        // The first byte is no number: nothing more is read.
        HugeInput{"NulBytes", '\0', false, kPrompt, kInvalidReport, 0x90}),
    [](const auto& test) { return std::string(test.param.name); });

// One run: the coefficients typed, then the signal at a moment up to 30 ms after the last line
// shows (before, while or after the wait switches the mode), then what must follow.
void signal_in_the_key_wait(int signal_number, testing::SplitMix64& random, std::uint64_t seed) {
    testing::PtyChild child = testing::PtyChild::exec(testing::program_command(""));
    ASSERT_TRUE(child.started());
    const termios before = child.mode();
    ASSERT_TRUE(child.wait_for("chlen"));
    ASSERT_TRUE(child.send("1 -3 2\r"));
    ASSERT_TRUE(child.wait_for(kLastLine));
    const auto delay = std::chrono::microseconds(random.below(30'000));
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", signal " << signal_number
                                      << " after " << delay.count() << " us");
    std::this_thread::sleep_for(delay);
    kill(child.pid(), signal_number);
    const bool ends_the_process = signal_number == SIGINT || signal_number == SIGTERM ||
                                  signal_number == SIGHUP || signal_number == SIGQUIT;
    if (signal_number == SIGTSTP) {
        std::this_thread::sleep_for(std::chrono::microseconds(random.below(10'000)));
        kill(child.pid(), SIGCONT);
    }
    if (!ends_the_process) {
        ASSERT_TRUE(testing::wait_for_mode_zero(child));
        ASSERT_TRUE(child.send("q"));
    }
    const int status = child.wait();
    ASSERT_NE(status, -1) << "the program hangs";
    if (ends_the_process) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 'q') << status;
    }
    EXPECT_TRUE(testing::same_mode(child.mode(), before));
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};

TEST(SignalsInTheKeyWait, NeverLeaveTheTerminalInModeZeroNorTheProgramHanging) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const std::uint64_t seed = testing::test_seed(0x5EED0012);
    testing::SplitMix64 random(seed);
    for (int round = 0; round < 4; ++round)
        for (int s : kSignals) signal_in_the_key_wait(s, random, seed);
}

TEST(LongSignalsInTheKeyWait, NeverLeaveTheTerminalInModeZeroNorTheProgramHanging) {
    QUADRATIC_SKIP_UNLESS_NATIVE();
    const std::uint64_t seed = testing::test_seed(0x5EED1012);
    testing::SplitMix64 random(seed);
    for (int round = 0; round < 200; ++round)
        for (int s : kSignals) signal_in_the_key_wait(s, random, seed);
}

}  // namespace
}  // namespace quadratic
