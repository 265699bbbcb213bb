// The built program under Windows start-up rules: the descriptor table that a launching process
// hands down decides the line ends, and a process without a console ends with -1 in all 32 bits.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dialogue_texts.h"
#include "tests/win32/child.h"

namespace quadratic {
namespace {

constexpr std::uint8_t kText = 0x80;
constexpr std::uint8_t kBinary = 0x00;
constexpr DWORD kNoConsole = 0xFFFFFFFF;

std::string lines(const std::string& end, const std::string& x1, const std::string& x2) {
    return testing::kPromptText + end + "x1=" + x1 + end + "x2=" + x2 + end + testing::kAuthorText +
           end + testing::kLastLine + end;
}

struct TableCase {
    const char* name;
    std::string input;
    std::optional<std::array<std::uint8_t, 3>> flags;  // none: no table at all
    std::string out;
};

class Win32DescriptorTable : public ::testing::TestWithParam<TableCase> {};

std::string case_name(const ::testing::TestParamInfo<TableCase>& param) { return param.param.name; }

TEST_P(Win32DescriptorTable, DecidesTheBytesOnStandardOutput) {
    const TableCase& c = GetParam();
    testing::ProcessOptions options;
    options.creation_flags = DETACHED_PROCESS;  // no console, so the key wait ends at once
    options.input = c.input;
    options.descriptor_flags = c.flags;
    const testing::ProcessResult r = testing::run_process("\"" QUADRATIC_PROGRAM "\"", options);
    ASSERT_TRUE(r.started) << QUADRATIC_PROGRAM;
    EXPECT_EQ(
        testing::to_hex({reinterpret_cast<const std::uint8_t*>(r.output.data()), r.output.size()}),
        testing::to_hex({reinterpret_cast<const std::uint8_t*>(c.out.data()), c.out.size()}));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.exit_code, kNoConsole);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Win32DescriptorTable,
    ::testing::Values(
        TableCase{"NoTableMeansTextMode", "1 -3 2\n", std::nullopt, lines("\r\n", "2", "1")},
        TableCase{"TextModeOutputEndsLinesWithCrLf", "1 -3 2\n",
                  std::array<std::uint8_t, 3>{kText, kText, kText}, lines("\r\n", "2", "1")},
        TableCase{"UntranslatedOutputEndsLinesWithABareLf", "1 -3 2\n",
                  std::array<std::uint8_t, 3>{kText, kBinary, kText}, lines("\n", "2", "1")},
        // Text mode drops the carriage return inside "1\r2"; untranslated, it separates two
        // numbers.
        TableCase{"TextModeInputDropsCarriageReturns", "1\r2 1\n",
                  std::array<std::uint8_t, 3>{kText, kText, kText},
                  lines("\r\n", "0", "-0.0833333")},
        TableCase{"UntranslatedInputKeepsCarriageReturnsAsBlanks", "1\r2 1\n",
                  std::array<std::uint8_t, 3>{kBinary, kText, kText}, lines("\r\n", "-1", "-1")}),
    case_name);

TEST(Win32DescriptorTable, ATableOfTheWrongSizeIsIgnored) {
    // Count 4 does not fit 19 bytes: the standard handles and text mode hold.
    testing::ProcessOptions options;
    options.creation_flags = DETACHED_PROCESS;
    options.input = "1 -3 2\n";
    HANDLE self_output = GetStdHandle(STD_OUTPUT_HANDLE);
    options.reserved =
        testing::descriptor_table({kText, kBinary, kText}, {self_output, self_output, self_output});
    options.reserved[0] = 4;
    const testing::ProcessResult r = testing::run_process("\"" QUADRATIC_PROGRAM "\"", options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.output, lines("\r\n", "2", "1"));
    EXPECT_EQ(r.exit_code, kNoConsole);
}

}  // namespace
}  // namespace quadratic
