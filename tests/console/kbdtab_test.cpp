// The key table, cell by cell and in the order of its groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "console/kbdtab.h"
#include "platform/console.h"

namespace quadratic::console {
namespace {

namespace vk = platform::vk;

// Linear search in table order. The result points into kbdtab itself, and a key without a row
// gives nullptr.
const KeyRow* row_of(int key) {
    for (const KeyRow& row : kbdtab)
        if (row.key == key) return &row;
    return nullptr;
}

// The cell value for a key that gives no code in that column; the row at index kKeyRows has it in
// all five cells.
constexpr std::int16_t no = -1;

// Pins rows by index, which a lookup through row_of can't notice: two swapped rows would still be
// found by key. Letters run from 15 to 40 and function keys from 66 to 77, so both ends of these
// runs are checked.
TEST(Kbdtab, RowsStandInTheirGroupOrder) {
    const int first_of_groups[][2] = {
        {0, vk::kBack},          {5, vk::digit(0)},         {15, vk::letter('A')},
        {40, vk::letter('Z')},   {41, vk::kPrior},          {51, vk::numpad(0)},
        {61, vk::kMultiply},     {66, vk::function_key(1)}, {77, vk::function_key(12)},
        {78, vk::kOemBackslash}, {88, vk::kOemGrave},
    };
    for (const auto& [index, key] : first_of_groups)
        EXPECT_EQ(kbdtab[static_cast<std::size_t>(index)].key, key) << "row " << index;
}

// Rows are found by key, so their order plays no part here. Digit 2, for example, must give 0x32
// plain, 0x40 with shift, 0x103 with ctrl and 0x179 with alt.
TEST(Kbdtab, CellsMatchTheTable) {
    const KeyRow expected[] = {
        {vk::kBack, 0x08, 0x08, 0x7F, 0x10E},
        {vk::kTab, 0x09, 0x10F, 0x194, 0x1A5},
        {vk::kReturn, 0x0D, 0x0D, 0x0A, 0x1A6},
        {vk::kEscape, 0x1B, 0x1B, 0x1B, 0x101},
        {vk::kSpace, 0x20, 0x20, 0x103, 0x20},
        {vk::digit(0), 0x30, 0x29, no, 0x181},
        {vk::digit(2), 0x32, 0x40, 0x103, 0x179},
        {vk::digit(6), 0x36, 0x5E, 0x1E, 0x17D},
        {vk::digit(9), 0x39, 0x28, no, 0x180},
        {vk::kPrior, 0x149, 0x149, 0x184, 0x199},
        {vk::kNext, 0x151, 0x151, 0x176, 0x1A1},
        {vk::kHome, 0x147, 0x147, 0x177, 0x197},
        {vk::kUp, 0x148, 0x148, 0x18D, 0x198},
        {vk::kDown, 0x150, 0x150, 0x191, 0x1A0},
        {vk::kInsert, 0x152, 0x152, 0x192, 0x1A2},
        {vk::kDelete, 0x153, 0x153, 0x193, 0x1A3},
        {vk::numpad(0), 0x30, 0x152, 0x192, no},
        {vk::numpad(5), 0x35, 0x14C, 0x18F, no},
        {vk::numpad(9), 0x39, 0x149, 0x184, no},
        {vk::kMultiply, 0x2A, 0x2A, 0x196, 0x137},
        {vk::kAdd, 0x2B, 0x2B, 0x190, 0x14E},
        {vk::kSubtract, 0x2D, 0x2D, 0x18E, 0x14A},
        {vk::kDecimal, 0x2E, 0x2E, 0x153, 0x193},
        {vk::kDivide, 0x2F, 0x2F, 0x195, 0x1A4},
        {vk::function_key(1), 0x13B, 0x154, 0x15E, 0x168},
        {vk::function_key(5), 0x13F, 0x158, 0x162, 0x16C},
        {vk::function_key(10), 0x144, 0x15D, 0x167, 0x171},
        {vk::function_key(11), 0x185, 0x187, 0x189, 0x18B},
        {vk::function_key(12), 0x186, 0x188, 0x18A, 0x18C},
        {vk::kOemBackslash, 0x5C, 0x7C, 0x1C, 0x12B},
        {vk::kOemSlash, 0x2F, 0x3F, no, 0x135},
        {vk::kOemMinus, 0x2D, 0x5F, 0x1F, 0x182},
        {vk::kOemOpen, 0x5B, 0x7B, 0x1B, 0x11A},
        {vk::kOemClose, 0x5D, 0x7D, 0x1D, 0x11B},
        {vk::kOemSemicolon, 0x3B, 0x3A, no, 0x127},
        {vk::kOemQuote, 0x27, 0x22, no, 0x128},
        {vk::kOemGrave, 0x60, 0x7E, no, 0x129},
    };
    for (const KeyRow& want : expected) {
        const KeyRow* row = row_of(want.key);
        // Fatal, because the lines below dereference row.
        ASSERT_NE(row, nullptr) << std::hex << want.key;
        EXPECT_EQ(row->normal, want.normal) << std::hex << want.key;
        EXPECT_EQ(row->shift, want.shift) << std::hex << want.key;
        EXPECT_EQ(row->ctrl, want.ctrl) << std::hex << want.key;
        EXPECT_EQ(row->alt, want.alt) << std::hex << want.key;
    }
}

// The lookup takes the capital letter itself as the key code. The alt codes follow no alphabetical
// rule, hence the list. The normal cell isn't compared.
TEST(Kbdtab, LetterRowsGiveTheCapitalTheAlphabetPlaceAndTheAltCode) {
    const struct {
        char letter;
        std::int16_t alt;
    } letters[] = {{'A', 0x11E}, {'C', 0x12E}, {'M', 0x132},
                   {'Q', 0x110}, {'X', 0x12D}, {'Z', 0x12C}};
    for (const auto& [letter, alt] : letters) {
        const KeyRow* row = row_of(letter);
        ASSERT_NE(row, nullptr) << letter;
        EXPECT_EQ(row->shift, letter);
        // 'A' gives 1, 'M' gives 13 and 'Z' gives 26.
        EXPECT_EQ(row->ctrl, letter - 'A' + 1);
        EXPECT_EQ(row->alt, alt);
    }
}

TEST(Kbdtab, KeysWithoutARowHaveNone) {
    for (int key :
         {vk::kCancel, vk::kClear, vk::kShift, vk::kControl, vk::kMenu, vk::kPause, vk::kCapital,
          vk::kSnapshot, vk::kLeftWin, vk::kRightWin, vk::kApps, vk::kSeparator,
          vk::function_key(13), vk::function_key(24), vk::kNumLock, vk::kScroll, vk::kOem102})
        EXPECT_EQ(row_of(key), nullptr) << std::hex << key;
}

// tests/console/key_table.tsv: the table typed from its description, apart from kbdtab.cpp.
constexpr const char* kTranscription =
#include "key_table_text.inc"
    ;

struct TranscribedRow {
    // Goes into failure messages; its "Letter " prefix also tells which rows may have "*" as their
    // normal cell.
    std::string name;
    std::string cells[5];  // key, normal, shift, ctrl, alt as written: hexadecimal, "-" or "*"
};

// Blank lines and lines starting with # are skipped wherever they stand, so comments may come
// before the column names. The first line left is dropped as the header, and the others are split
// at tabs.
std::vector<TranscribedRow> transcription() {
    std::vector<TranscribedRow> rows;
    std::istringstream lines(kTranscription);
    bool header = true;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {  // the column names
            header = false;
            continue;
        }
        std::istringstream fields(line);
        // A fresh row for each line: getline on an exhausted stream leaves its string alone, so a
        // line with too few fields keeps empty cells, which TranscriptionHasEveryCellWritten
        // rejects.
        TranscribedRow row;
        std::getline(fields, row.name, '\t');
        for (std::string& cell : row.cells) std::getline(fields, cell, '\t');
        rows.push_back(row);
    }
    return rows;
}

// A written cell's value: -1 for "-"; hexadecimal otherwise.
int value_of(const std::string& cell) { return cell == "-" ? -1 : std::stoi(cell, nullptr, 16); }

TEST(Kbdtab, EveryRowAndCellMatchesTheTranscription) {
    const std::vector<TranscribedRow> rows = transcription();
    // Fatal, since the loop indexes kbdtab by the position in the transcription.
    ASSERT_EQ(rows.size(), kKeyRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TranscribedRow& want = rows[i];
        const KeyRow& row = kbdtab[i];
        // Same order as TranscribedRow::cells, so one index serves the value, the text and the
        // column name.
        const std::int16_t got[5] = {row.key, row.normal, row.shift, row.ctrl, row.alt};
        static const char* const columns[5] = {"key", "normal", "shift", "ctrl", "alt"};
        for (int c = 0; c < 5; ++c) {
            if (want.cells[c] == "*") continue;  // never consulted
            EXPECT_EQ(got[c], value_of(want.cells[c]))
                << "row " << i << " (" << want.name << "), " << columns[c];
        }
    }
    // The closing row stands after the last key. It isn't counted in kKeyRows and the
    // transcription has no line for it.
    const KeyRow& end = kbdtab[kKeyRows];
    EXPECT_EQ(end.key, no);
    EXPECT_EQ(end.normal, no);
    EXPECT_EQ(end.shift, no);
    EXPECT_EQ(end.ctrl, no);
    EXPECT_EQ(end.alt, no);
}

TEST(Kbdtab, TranscriptionHasEveryCellWritten) {
    for (const TranscribedRow& row : transcription()) {
        for (int c = 0; c < 5; ++c) {
            const std::string& cell = row.cells[c];
            const bool letter_normal = c == 1 && row.name.rfind("Letter ", 0) == 0;
            // std::stoi stops at the first character it can't use, so value_of would read "1G" as
            // 1. This check admits capital hexadecimal digits alone, and "*" just for the normal
            // cell of a letter.
            EXPECT_TRUE(
                cell == "-" || (cell == "*" && letter_normal) ||
                (!cell.empty() && cell.find_first_not_of("0123456789ABCDEF") == std::string::npos))
                << row.name << " column " << c << ": '" << cell << "'";
        }
    }
}

}  // namespace
}  // namespace quadratic::console
