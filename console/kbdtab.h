// The key table of the key wait: the code of each key in each state of Alt, Ctrl and Shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quadratic::console {

// One row of `kbdtab`.  A code of -1 means that the key has no code in that state; 0x100..0x1FF
// is an extended code (0 now, the low byte at the next call); anything else is the code itself.
struct KeyRow {
    std::int16_t key;  // the virtual-key code that the row serves
    std::int16_t normal;
    std::int16_t shift;
    std::int16_t ctrl;
    std::int16_t alt;
};

// The rows, one per key, and the end row, which holds -1 in all five places; their number comes
// from the row list in kbdtab.cpp.
extern const std::span<const KeyRow> kbdtab;
// The rows without the end row.
extern const std::size_t kKeyRows;

}  // namespace quadratic::console
