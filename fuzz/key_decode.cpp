// The terminal key decoder on any bytes, split into reads in any way: the console's decode loop
// gives the same key events as when the bytes come in as few reads as its buffer allows, ends
// within a number of steps bounded by the bytes, and every result is made of bytes that are there
// and depends on nothing after them.
//
// And what the bytes mean: the same input is also read as a list of key presses, which the encoder
// of tests/support/key_encoder.h (written from the terminals' forms, not from the decoder) turns
// into the bytes a terminal sends.  Decoded under that form's keyboard mode, in one read, one byte
// per read, at every split into two reads and in the reads the input gives, the bytes must give the
// code of each key press in order, as the key wait would return it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tests/support/key_encoder.h"

namespace {

using namespace quadratic::testing;

void check(bool ok) {
    if (!ok) std::abort();
}

std::vector<InputEvent> decode_checked(std::span<const std::uint8_t> input,
                                       const std::vector<std::size_t>& reads,
                                       posix::Reading reading = {}) {
    std::optional<std::vector<InputEvent>> events = decode(input, reads, reading);
    check(events.has_value());
    return *events;
}

// Two bytes per key press: the key, and its modifiers and form.  The form of the first press holds
// for all of them (one terminal in one mode).
void check_meaning(std::span<const std::uint8_t> data, const std::vector<std::size_t>& reads) {
    if (data.size() < 2) return;
    const Form form = static_cast<Form>(data[1] % kForms);
    std::string bytes;
    std::vector<int> expected;
    bool ended = false;
    for (std::size_t i = 0; i + 1 < data.size() && !ended && expected.size() < 16; i += 2) {
        const KeyDef& key = keys()[data[i] % keys().size()];
        const unsigned mods = (data[i + 1] / kForms) % 8;
        const Press press = encode(key, mods, form);
        if (press.bytes.empty()) continue;
        bytes += press.bytes;
        if (press.code != -1) expected.push_back(press.code);
        ended = press.last_only;
    }
    const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
    std::vector<std::vector<std::size_t>> ways = splits(bytes.size());
    ways.push_back(reads);
    for (const std::vector<std::size_t>& way : ways) {
        const std::vector<int> got = codes_of(decode_checked(input, way, reading_of(form)));
        if (got != expected) {
            std::fprintf(stderr, "form %d, bytes", static_cast<int>(form));
            for (const char c : bytes) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
            std::fprintf(stderr, "\nwant");
            for (const int c : expected) std::fprintf(stderr, " %x", static_cast<unsigned>(c));
            std::fprintf(stderr, "\ngot ");
            for (const int c : got) std::fprintf(stderr, " %x", static_cast<unsigned>(c));
            std::fprintf(stderr, "\n");
            std::abort();
        }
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

    const std::vector<InputEvent> whole = decode_checked(input, {});
    const std::vector<InputEvent> split = decode_checked(input, reads);
    const std::vector<InputEvent> single(
        decode_checked(input, std::vector<std::size_t>(input.size(), 1)));
    check(whole.size() == split.size() && whole.size() == single.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        check(same_event(whole[i], split[i]));
        check(same_event(whole[i], single[i]));
    }
    check(whole.size() <= input.size());

    check_meaning(input, reads);
    return 0;
}
