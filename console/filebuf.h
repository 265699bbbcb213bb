// The stream buffer on a descriptor: one 516-byte block, a 4-byte put-back reserve followed by a
// get area that one read of at most 512 bytes fills, or by a 512-byte output area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/byte_runs.h"
#include "console/byte_vectors.h"
#include "console/io_state.h"

namespace quadratic::console {

class filebuf {
public:
    static constexpr std::size_t kBlockSize = 516;
    static constexpr std::size_t kReserve = 4;
    static constexpr std::size_t kAreaSize = kBlockSize - kReserve;

    constexpr filebuf() = default;

    // What sync and overflow return when the descriptor took fewer bytes than they wrote.
    static constexpr int kWriteFailed = -1;

    void attach(int fd);

    // Peeks at the current character; refills the get area when it is empty.
    int sgetc() { return get_ < get_end_ ? block_[get_] : underflow(); }
    // Consumes the current character and peeks at the next.
    int snextc() {
        if (get_ >= get_end_ && underflow() == kEndOfInput) return kEndOfInput;
        ++get_;
        return sgetc();
    }

    // Consumes characters while `accept` holds for the current one, as snextc would one at a time,
    // adding their number to count; returns the character that stops it (kEndOfInput at the end).
    // `accepts_word` tells whether all eight bytes of a word are accepted, so that long runs cost
    // one test per word; it may say false for a word that `accept` would take byte by byte.  With
    // Fill, an accepted byte, a get area whose rest is all Fill is taken at once, and runs of it
    // are tested a block at a time in the vector registers where the target has them.
    template <int Fill = -1, class Accept, class AcceptsWord>
    int consume_while(Accept accept, AcceptsWord accepts_word, std::int64_t& count) {
        int c = sgetc();
        while (c != kEndOfInput && accept(c)) {
            std::size_t at = get_;
            if constexpr (Fill >= 0 && kByteVectors) {
                at = run_end<Fill, Fill>(at, get_end_, accepts_word, accept);
            } else if constexpr (Fill >= 0) {
                // A run whose first bytes fill a short run: the rest of the area compared at once.
                const std::size_t head = get_end_ - get_ > 2 * kShortRun ? get_ + kShortRun
                                                                         : get_end_;
                at = run_end(at, head, accepts_word, accept);
                if (at == head && head != get_end_)
                    at = all_bytes_are<Fill>(&block_[at], get_end_ - at)
                             ? get_end_
                             : run_end(at, get_end_, accepts_word, accept);
            } else {
                at = run_end(at, get_end_, accepts_word, accept);
            }
            count += static_cast<std::int64_t>(at - get_);
            get_ = at;
            c = sgetc();
        }
        return c;
    }

    // Consumes characters while `accept` holds for the current one, as snextc would one at a time,
    // handing each run of them that the get area holds to take(bytes, count); returns the
    // character that stops it.  `accepts_word` as for consume_while.  With Low and High, bytes that
    // `accept` takes exactly when they lie within [Low, High], runs are tested as with Fill.
    template <int Low = -1, int High = -1, class Accept, class AcceptsWord, class Take>
    int consume_runs(Accept accept, AcceptsWord accepts_word, Take take) {
        int c = sgetc();
        while (c != kEndOfInput && accept(c)) {
            const std::size_t at = run_end<Low, High>(get_, get_end_, accepts_word, accept);
            take(&block_[get_], at - get_);
            get_ = at;
            c = sgetc();
        }
        return c;
    }

    // Appends bytes to the output area, writing it out whenever it is full.  Returns the count
    // stored; fewer than size when a write failed.
    std::size_t sputn(const char* bytes, std::size_t size) {
        if (size <= kShortRun && size <= put_end_ - put_) {
            copy_short(&block_[put_], bytes, size);
            put_ += size;
            return size;
        }
        return sputn_slow(bytes, size);
    }

    // The one flush: writes the pending bytes with one _write; 0, or kWriteFailed when the
    // descriptor took fewer.  Shut-down, the fault path and ostream::flush all call it.
    int sync();
    // For a full output area: flushes, then stores the byte in a fresh area; returns the byte, or
    // kWriteFailed (the byte not stored).
    int overflow(std::uint8_t byte);

private:
    int underflow();
    // The end of the run of accepted bytes in the get area from `at` on, up to `end`: four words
    // at a time, then a word at a time, then byte by byte.  With Low and High, where the target has
    // vector registers, a rest of the area all within [Low, High] is taken at once (at no cost when
    // the read that filled the area bounded it so), else the blocks all within it before the word
    // steps.
    template <int Low = -1, int High = -1, class AcceptsWord, class Accept>
    std::size_t run_end(std::size_t at, std::size_t end, AcceptsWord accepts_word,
                        Accept accept) const {
#if QUADRATIC_BYTE_VECTORS
        if constexpr (Low >= 0 && High >= Low) {
            constexpr auto kLow = static_cast<std::uint8_t>(Low);
            constexpr auto kHigh = static_cast<std::uint8_t>(High);
            if (end == get_end_ && area_bounds_.within(kLow, kHigh)) return end;
            if (end - at >= vectors::kWidth) {
                if (vectors::all_within<kLow, kHigh>(&block_[at], end - at)) return end;
                at += vectors::blocks_within<kLow, kHigh>(&block_[at], end - at);
            }
        }
#endif
        for (; at + 32 <= end; at += 32) {
            std::uint64_t a, b, c, d;
            std::memcpy(&a, &block_[at], 8);
            std::memcpy(&b, &block_[at + 8], 8);
            std::memcpy(&c, &block_[at + 16], 8);
            std::memcpy(&d, &block_[at + 24], 8);
            if (!accepts_word(a) || !accepts_word(b) || !accepts_word(c) || !accepts_word(d)) break;
        }
        for (std::uint64_t word; at + 8 <= end; at += 8) {
            std::memcpy(&word, &block_[at], 8);
            if (!accepts_word(word)) break;
        }
        while (at < end && accept(block_[at])) ++at;
        return at;
    }
    std::size_t sputn_slow(const char* bytes, std::size_t size);

    int fd_ = -1;
    std::uint8_t block_[kBlockSize] = {};
    std::size_t get_ = kReserve;
    std::size_t get_end_ = kReserve;
    // The output area is [kReserve, put_end_): empty and without room until the first byte.
    std::size_t put_ = kReserve;
    std::size_t put_end_ = kReserve;
    // Bounds of the bytes of the get area, as the read that filled it learned them.
    ByteBounds area_bounds_{};
};

}  // namespace quadratic::console
