// The terminal key decoder on any bytes, split into reads in any way: the console's decode loop
// gives the same key events as when the bytes come in as few reads as its buffer allows, ends
// within a number of steps bounded by the bytes, and every result is made of bytes that are there
// and depends on nothing after them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/posix/key_decode.h"

namespace {

namespace posix = quadratic::platform::posix;
using quadratic::platform::InputEvent;

void check(bool ok) {
    if (!ok) std::abort();
}

bool same_event(const InputEvent& a, const InputEvent& b) {
    return a.kind == b.kind && a.key_down == b.key_down && a.virtual_key == b.virtual_key &&
           a.control_state == b.control_state && a.character == b.character;
}

bool same_result(const posix::DecodeResult& a, const posix::DecodeResult& b) {
    return a.status == b.status && a.length == b.length &&
           (a.status != posix::DecodeStatus::key || same_event(a.event, b.event));
}

// The console's loop over the bytes as reads deliver them, all in time (no read waits out the
// lone-ESC delay while bytes are still to come): reads[i] bytes at the i-th read, each read also
// bounded by the room left in the buffer.
std::vector<InputEvent> decode(std::span<const std::uint8_t> input, const std::vector<std::size_t>& reads) {
    constexpr std::size_t kCapacity = 2 * posix::kMaxSequenceLength;
    std::uint8_t pending[kCapacity];
    std::size_t size = 0, fed = 0, read_index = 0, chunk_left = 0;
    const auto read_more = [&] {
        if (chunk_left == 0) {
            chunk_left = read_index < reads.size() ? reads[read_index++] : input.size() - fed;
            if (chunk_left > input.size() - fed) chunk_left = input.size() - fed;
        }
        std::size_t n = chunk_left < kCapacity - size ? chunk_left : kCapacity - size;
        check(n > 0);
        std::memcpy(pending + size, input.data() + fed, n);
        size += n;
        fed += n;
        chunk_left -= n;
    };
    std::vector<InputEvent> events;
    std::size_t steps = 0;
    for (;;) {
        check(++steps <= 2 * input.size() + 2);
        if (size == 0) {
            if (fed == input.size()) return events;
            read_more();
        }
        const std::span<const std::uint8_t> bytes(pending, size);
        posix::DecodeResult r = posix::decode_key(bytes, size == kCapacity);
        if (r.status == posix::DecodeStatus::need_more) {
            if (fed < input.size()) {
                read_more();
                continue;
            }
            r = posix::decode_key(bytes, true);
        }
        check(r.status != posix::DecodeStatus::need_more);
        check(r.length >= 1 && r.length <= size);
        // Only the bytes consumed decide the result.
        check(same_result(r, posix::decode_key(bytes.first(r.length), true)));
        if (r.status == posix::DecodeStatus::key) {
            check(r.event.kind == quadratic::platform::kKeyEvent);
            events.push_back(r.event);
        }
        std::memmove(pending, pending + r.length, size - r.length);
        size -= r.length;
    }
}

}  // namespace

// The first byte n gives the number of read sizes that follow (n % 16, each byte a size from 1 to
// 256); the rest are the terminal's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] % 16;
    if (size < 1 + count) return 0;
    std::vector<std::size_t> reads;
    for (std::size_t i = 0; i < count; ++i) reads.push_back(std::size_t{data[1 + i]} + 1);
    const std::span<const std::uint8_t> input(data + 1 + count, size - 1 - count);

    const std::vector<InputEvent> whole = decode(input, {});
    const std::vector<InputEvent> split = decode(input, reads);
    const std::vector<InputEvent> single(decode(input, std::vector<std::size_t>(input.size(), 1)));
    check(whole.size() == split.size() && whole.size() == single.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        check(same_event(whole[i], split[i]));
        check(same_event(whole[i], single[i]));
    }
    check(whole.size() <= input.size());
    return 0;
}
