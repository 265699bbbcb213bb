// The stream buffer on a descriptor: one 516-byte block, a 4-byte put-back reserve followed by a
// get area that one read of at most 512 bytes fills, or by a 512-byte output area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/io_state.h"

namespace quadratic::console {

class filebuf {
public:
    static constexpr std::size_t kBlockSize = 516;
    static constexpr std::size_t kReserve = 4;
    static constexpr std::size_t kAreaSize = kBlockSize - kReserve;

    constexpr filebuf() = default;

    void attach(int fd);
    int fd() const { return fd_; }

    // Peeks at the current character; refills the get area when it is empty.
    int sgetc() { return get_ < get_end_ ? block_[get_] : underflow(); }
    // Consumes the current character and peeks at the next.
    int snextc() {
        if (get_ >= get_end_ && underflow() == kEndOfInput) return kEndOfInput;
        ++get_;
        return sgetc();
    }

    // Appends bytes to the output area, writing it out whenever it is full.  Returns the count
    // stored; fewer than size when a write failed.
    std::size_t sputn(const char* bytes, std::size_t size);
    int sputc(char c);

    // Writes the pending bytes with one _write; -1 when the descriptor took fewer.
    int sync();
    // Writes what is pending, then stores c in a fresh output area (kEndOfInput: only writes).
    int overflow(int c);

    std::size_t pending() const { return put_ - kReserve; }

private:
    int underflow();

    int fd_ = -1;
    std::uint8_t block_[kBlockSize] = {};
    std::size_t get_ = kReserve;
    std::size_t get_end_ = kReserve;
    // The output area is [kReserve, put_end_): empty and without room until the first byte.
    std::size_t put_ = kReserve;
    std::size_t put_end_ = kReserve;
};

}  // namespace quadratic::console
