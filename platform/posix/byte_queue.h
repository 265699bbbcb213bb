// A fixed-size queue of bytes: appended at the back, taken from the front, never past its room.
// Zero-initialised storage needs no set-up, so a queue with static storage costs nothing until
// used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quadratic::platform::posix {

template <std::size_t Capacity>
struct ByteQueue {
    std::uint8_t bytes[Capacity] = {};
    std::size_t size = 0;

    bool empty() const { return size == 0; }
    bool full() const { return size == Capacity; }
    std::span<const std::uint8_t> front(std::size_t count) const { return {bytes, count}; }
    std::span<const std::uint8_t> all() const { return {bytes, size}; }

    // Appends as much of `from` as there is room for; how much that was.
    std::size_t append(std::span<const std::uint8_t> from) {
        const std::size_t room = Capacity - size;
        const std::size_t n = from.size() < room ? from.size() : room;
        if (n > 0) std::memcpy(bytes + size, from.data(), n);
        size += n;
        return n;
    }
    void drop_front(std::size_t count) {
        if (count > size) count = size;
        std::memmove(bytes, bytes + count, size - count);
        size -= count;
    }
    void clear() { size = 0; }
};

}  // namespace quadratic::platform::posix
