// Every key of a US keyboard with every combination of Shift, Ctrl and Alt, as each terminal form
// sends it (tests/support/key_encoder.h), decodes under that form's keyboard mode to the code that
// the key wait gives for that press, however the bytes are split into reads, and also when a
// letter follows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/key_encoder.h"

namespace quadratic::testing {
namespace {

std::string hex(const std::string& bytes) {
    std::string text;
    char cell[4];
    for (const char c : bytes) {
        std::snprintf(cell, sizeof cell, " %02x", static_cast<unsigned char>(c));
        text += cell;
    }
    return text;
}

const char* const kFormNames[kForms] = {
    "legacy",        "application", "csi_u",  "modify_other_keys", "kitty", "rxvt",
    "linux_console", "vt220",       "konsole"};

class KeyMeaning : public ::testing::TestWithParam<int> {};

TEST_P(KeyMeaning, EveryPressDecodesToItsCode) {
    const Form form = static_cast<Form>(GetParam());
    int presses = 0;
    for (const KeyDef& key : keys()) {
        for (unsigned mods = 0; mods < 8; ++mods) {
            const Press press = encode(key, mods, form);
            if (press.bytes.empty()) continue;
            ++presses;
            std::vector<int> want;
            if (press.code != -1) want.push_back(press.code);
            std::string bytes = press.bytes;
            if (!press.last_only) {  // a letter after it: the press ends where it should
                bytes += 'z';
                want.push_back('z');
            }
            const std::span<const std::uint8_t> input(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            for (const std::vector<std::size_t>& reads : splits(bytes.size())) {
                const std::optional<std::vector<InputEvent>> events =
                    decode(input, reads, reading_of(form));
                ASSERT_TRUE(events.has_value()) << "bytes" << hex(bytes);
                EXPECT_EQ(codes_of(*events), want)
                    << "key vk 0x" << std::hex << key.vk << ", modifiers " << mods
                    << " (1 Shift, 2 Alt, 4 Ctrl), bytes" << hex(bytes) << ", reads of "
                    << (reads.empty() ? bytes.size() : reads[0]) << " first";
            }
        }
    }
    EXPECT_GT(presses, 100);
}

INSTANTIATE_TEST_SUITE_P(Forms, KeyMeaning, ::testing::Range(0, kForms),
                         [](const auto& test) { return std::string(kFormNames[test.param]); });

}  // namespace
}  // namespace quadratic::testing
