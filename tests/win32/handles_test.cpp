/*
 * Checks the platform's handle calls against real Win32 objects: anonymous pipes, the NUL device
 * and the process's own standard handles. The pipe tests share a fixture that opens both ends
 * before a test and closes what is left after it. An inherited descriptor table shows only in a
 * fresh process, so one test launches this executable again with a chosen reserved block, and the
 * test it selects there compares the block with the expected hex text.
 */
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/win32/child.h"

namespace quadratic::platform {
namespace {

Handle wrap(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

class Win32Pipe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0)); }
    void TearDown() override {
        // A test that closes an end itself must set the member to null, or the handle would be
        // closed twice.
        if (read_end != nullptr) CloseHandle(read_end);
        if (write_end != nullptr) CloseHandle(write_end);
    }
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
};

TEST_F(Win32Pipe, BytesGoThroughUnchangedAndAClosedWriterIsTheEndOfInput) {
    // Text-mode handling would change these bytes: CR LF could shrink to LF, and 0x1A could count
    // as the end of the file.
    const std::uint8_t sent[] = {'1', '\r', '\n', 0x1A, 0x00, 0xFF};
    EXPECT_EQ(write(wrap(write_end), sent, sizeof sent), 6);
    CloseHandle(write_end);
    write_end = nullptr;

    std::uint8_t got[16] = {};
    // The buffer has room for 16 bytes and 6 are waiting: read returns the short count instead of
    // waiting for more.
    ASSERT_EQ(read(wrap(read_end), got, sizeof got), 6);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 6), std::vector<std::uint8_t>(sent, sent + 6));
    // ReadFile reports a drained pipe with a closed writer as a broken-pipe error; read must turn
    // that into 0, since -1 means failure.
    EXPECT_EQ(read(wrap(read_end), got, sizeof got), 0);
}

TEST_F(Win32Pipe, ReadingTheWriteEndAndWritingTheReadEndFail) {
    std::uint8_t byte = 'x';
    EXPECT_EQ(read(wrap(write_end), &byte, 1), -1);
    EXPECT_EQ(write(wrap(read_end), &byte, 1), -1);
}

TEST_F(Win32Pipe, OnlyTheNullDeviceIsACharacterDevice) {
    const HANDLE null_device = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_device, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(is_character_device(wrap(null_device)));
    CloseHandle(null_device);
    EXPECT_FALSE(is_character_device(wrap(read_end)));
    EXPECT_FALSE(is_character_device(kInvalidHandle));
}

TEST(Win32Handles, TheInvalidHandleFailsEveryTransfer) {
    std::uint8_t byte = 'x';
    EXPECT_EQ(read(kInvalidHandle, &byte, 1), -1);
    EXPECT_EQ(write(kInvalidHandle, &byte, 1), -1);
}

TEST(Win32Handles, StandardHandlesAreTheProcesssOwnAndAMissingOneIsInvalid) {
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));

    // This slot belongs to the whole process, so the checks before the restore use EXPECT: a
    // failing ASSERT would return and leave it changed.
    SetStdHandle(STD_INPUT_HANDLE, read_end);
    EXPECT_EQ(standard_handle(StandardStream::input), wrap(read_end));
    SetStdHandle(STD_INPUT_HANDLE, nullptr);
    EXPECT_EQ(standard_handle(StandardStream::input), kInvalidHandle);
    SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
    EXPECT_EQ(standard_handle(StandardStream::input), kInvalidHandle);

    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(read_end);
    CloseHandle(write_end);
}

// The child compares what the platform gives it with the bytes its parent handed down.
TEST(Win32Child, ReportsTheInheritedDescriptorTable) {
    if (!testing::in_child()) GTEST_SKIP() << "runs as a child of the descriptor-table test";
    EXPECT_EQ(testing::to_hex(inherited_descriptor_table()),
              testing::environment("QUADRATIC_TABLE"));
}

TEST(Win32Handles, TheInheritedDescriptorTableIsTheReservedBlockAsItStands) {
    // The flag bytes leave the C run-time's own "open" bit (0x01) clear so that the child's
    // run-time keeps its standard handles; the platform hands the block on whatever it holds.
    const std::vector<std::uint8_t> well_formed = {0x03, 0x00, 0x00, 0x00, 0x80, 0x40, 0xA0,
                                                   0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                   0x88, 0xFF, 0xFF, 0xFF, 0xFF};
    // A count of 2 would need 4 + 5 * 2 = 14 bytes and this block has 7, so it arrives whole only
    // if its layout is not checked.
    const std::vector<std::uint8_t> irregular = {0x02, 0x00, 0x00, 0x00, 0x80, 0xC0, 0x01};
    for (const auto& table : {well_formed, irregular, std::vector<std::uint8_t>{}}) {
        testing::ProcessOptions options;
        options.reserved = table;
        options.variables = {{"QUADRATIC_TABLE", testing::to_hex(table)}};
        const testing::ProcessResult child =
            testing::run_child("Win32Child.ReportsTheInheritedDescriptorTable", options);
        ASSERT_TRUE(child.started);
        EXPECT_TRUE(child.passed()) << "table " << testing::to_hex(table) << "\n" << child.output;
    }
}

}  // namespace
}  // namespace quadratic::platform
