#include "console/kbdtab.h"

#include <array>

#include "platform/console.h"

namespace quadratic::console {

namespace {

namespace vk = platform::vk;

constexpr std::int16_t no = -1;

// The Alt codes of the letters A to Z: 0x100 plus each letter's second code.
constexpr std::array<std::int16_t, 26> kLetterAlt = {
    0x11E, 0x130, 0x12E, 0x120, 0x112, 0x121, 0x122, 0x123, 0x117, 0x124, 0x125, 0x126, 0x132,
    0x131, 0x118, 0x119, 0x110, 0x113, 0x11F, 0x114, 0x116, 0x12F, 0x111, 0x12D, 0x115, 0x12C,
};

// Normal of a letter row is never consulted: the key wait takes the event's character instead.
constexpr KeyRow letter_row(int index) {
    return {static_cast<std::int16_t>(vk::kLetterA + index),
            static_cast<std::int16_t>(0x61 + index), static_cast<std::int16_t>(0x41 + index),
            static_cast<std::int16_t>(0x01 + index), kLetterAlt[static_cast<std::size_t>(index)]};
}

// F1 to F10 rise by one from key to key in every state.
constexpr KeyRow function_row(int index) {
    return {static_cast<std::int16_t>(vk::kF1 + index), static_cast<std::int16_t>(0x13B + index),
            static_cast<std::int16_t>(0x154 + index), static_cast<std::int16_t>(0x15E + index),
            static_cast<std::int16_t>(0x168 + index)};
}

// The row list: hands each row to add, in table order.
constexpr void list_rows(auto add) {
    add({vk::kBack, 0x08, 0x08, 0x7F, 0x10E});  // Backspace
    add({vk::kTab, 0x09, 0x10F, 0x194, 0x1A5});
    add({vk::kReturn, 0x0D, 0x0D, 0x0A, 0x1A6});  // Enter
    add({vk::kEscape, 0x1B, 0x1B, 0x1B, 0x101});
    add({vk::kSpace, 0x20, 0x20, 0x103, 0x20});

    add({vk::digit(0), 0x30, 0x29, no, 0x181});
    add({vk::digit(1), 0x31, 0x21, no, 0x178});
    add({vk::digit(2), 0x32, 0x40, 0x103, 0x179});
    add({vk::digit(3), 0x33, 0x23, no, 0x17A});
    add({vk::digit(4), 0x34, 0x24, no, 0x17B});
    add({vk::digit(5), 0x35, 0x25, no, 0x17C});
    add({vk::digit(6), 0x36, 0x5E, 0x1E, 0x17D});
    add({vk::digit(7), 0x37, 0x26, no, 0x17E});
    add({vk::digit(8), 0x38, 0x2A, no, 0x17F});
    add({vk::digit(9), 0x39, 0x28, no, 0x180});

    for (int i = 0; i < 26; ++i) add(letter_row(i));

    add({vk::kPrior, 0x149, 0x149, 0x184, 0x199});  // Page Up
    add({vk::kNext, 0x151, 0x151, 0x176, 0x1A1});   // Page Down
    add({vk::kEnd, 0x14F, 0x14F, 0x175, 0x19F});
    add({vk::kHome, 0x147, 0x147, 0x177, 0x197});
    add({vk::kLeft, 0x14B, 0x14B, 0x173, 0x19B});
    add({vk::kUp, 0x148, 0x148, 0x18D, 0x198});
    add({vk::kRight, 0x14D, 0x14D, 0x174, 0x19D});
    add({vk::kDown, 0x150, 0x150, 0x191, 0x1A0});
    add({vk::kInsert, 0x152, 0x152, 0x192, 0x1A2});
    add({vk::kDelete, 0x153, 0x153, 0x193, 0x1A3});

    add({vk::numpad(0), 0x30, 0x152, 0x192, no});
    add({vk::numpad(1), 0x31, 0x14F, 0x175, no});
    add({vk::numpad(2), 0x32, 0x150, 0x191, no});
    add({vk::numpad(3), 0x33, 0x151, 0x176, no});
    add({vk::numpad(4), 0x34, 0x14B, 0x173, no});
    add({vk::numpad(5), 0x35, 0x14C, 0x18F, no});
    add({vk::numpad(6), 0x36, 0x14D, 0x174, no});
    add({vk::numpad(7), 0x37, 0x147, 0x177, no});
    add({vk::numpad(8), 0x38, 0x148, 0x18D, no});
    add({vk::numpad(9), 0x39, 0x149, 0x184, no});
    add({vk::kMultiply, 0x2A, 0x2A, 0x196, 0x137});
    add({vk::kAdd, 0x2B, 0x2B, 0x190, 0x14E});
    add({vk::kSubtract, 0x2D, 0x2D, 0x18E, 0x14A});
    add({vk::kDecimal, 0x2E, 0x2E, 0x153, 0x193});
    add({vk::kDivide, 0x2F, 0x2F, 0x195, 0x1A4});

    for (int i = 0; i < 10; ++i) add(function_row(i));
    add({vk::function_key(11), 0x185, 0x187, 0x189, 0x18B});
    add({vk::function_key(12), 0x186, 0x188, 0x18A, 0x18C});

    add({vk::kOemBackslash, 0x5C, 0x7C, 0x1C, 0x12B});
    add({vk::kOemSlash, 0x2F, 0x3F, no, 0x135});
    add({vk::kOemMinus, 0x2D, 0x5F, 0x1F, 0x182});
    add({vk::kOemPlus, 0x3D, 0x2B, no, 0x183});     // equals
    add({vk::kOemOpen, 0x5B, 0x7B, 0x1B, 0x11A});   // left bracket
    add({vk::kOemClose, 0x5D, 0x7D, 0x1D, 0x11B});  // right bracket
    add({vk::kOemSemicolon, 0x3B, 0x3A, no, 0x127});
    add({vk::kOemQuote, 0x27, 0x22, no, 0x128});  // apostrophe
    add({vk::kOemComma, 0x2C, 0x3C, no, 0x133});
    add({vk::kOemPeriod, 0x2E, 0x3E, no, 0x134});
    add({vk::kOemGrave, 0x60, 0x7E, no, 0x129});  // grave accent
}

constexpr std::size_t row_count() {
    std::size_t n = 0;
    list_rows([&](KeyRow) { ++n; });
    return n;
}

// The rows of the list and the end row.
constexpr std::array<KeyRow, row_count() + 1> build_kbdtab() {
    std::array<KeyRow, row_count() + 1> table{};
    std::size_t n = 0;
    list_rows([&](KeyRow row) { table[n++] = row; });
    table[n] = {no, no, no, no, no};
    return table;
}

constexpr auto kTable = build_kbdtab();

// Every row serves a key of its own: a row typed twice breaks the build, not the wait.
constexpr bool keys_distinct() {
    for (std::size_t i = 0; i + 1 < kTable.size(); ++i) {
        if (kTable[i].key <= 0) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kTable[j].key == kTable[i].key) return false;
    }
    return true;
}
static_assert(keys_distinct());

}  // namespace

constinit const std::span<const KeyRow> kbdtab{kTable};
constinit const std::size_t kKeyRows = kTable.size() - 1;

}  // namespace quadratic::console
