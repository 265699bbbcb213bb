// The bits of a stream's state word; bits are only ever added.
#pragma once

namespace quadratic::console {

enum io_state : int {
    goodbit = 0x00,
    eofbit = 0x01,
    failbit = 0x02,
    badbit = 0x04,
    hardfail = 0x80,
};

// The end-of-input value of the character access operations.
inline constexpr int kEndOfInput = -1;

}  // namespace quadratic::console
