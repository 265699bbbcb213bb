#include "console/descriptor.h"

#include <algorithm>
#include <cstring>

#include "console/byte_runs.h"

namespace quadratic::console {

namespace {

Descriptor descriptors[kDescriptorCount];

constexpr std::uint8_t kFlagText = 0x80;
constexpr std::uint8_t kFlagCharacterDevice = 0x40;
constexpr std::uint8_t kFlagAppend = 0x20;

constexpr std::size_t kPieceSize = 128;
constexpr std::uint8_t kEndOfFileByte = 0x1A;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The source bytes among the first `out` bytes of a piece built from source[0..): a line feed
// counts once both its carriage return and itself went out.  When only its carriage return did, the
// descriptor owes the line feed alone, and the next write sends no second carriage return.
unsigned source_bytes_out(Descriptor& d, const std::uint8_t* source, bool bare_first,
                          std::size_t out) {
    unsigned bytes = 0;
    std::size_t at = 0;
    for (;; ++bytes) {
        const bool bare = bytes == 0 && bare_first;
        const std::size_t size = source[bytes] == kLineFeed && !bare ? 2 : 1;
        if (at + size > out) {
            d.line_feed_owed = at < out;
            return bytes;
        }
        at += size;
    }
}

// The bytes before the first line feed of p[0..n), n when there is none; a word at a time.
unsigned line_length(const std::uint8_t* p, unsigned n) {
    unsigned at = 0;
    for (std::uint64_t word; at + 8 <= n; at += 8) {
        std::memcpy(&word, p + at, 8);
        const unsigned plain = first_in_word(word, kLineFeed);
        if (plain < 8) return at + plain;
    }
    if (at == n) return n;
    if (n < 8) {
        while (at < n && p[at] != kLineFeed) ++at;
        return at;
    }
    // The last word overlaps bytes already searched, which hold no line feed.
    std::uint64_t word;
    std::memcpy(&word, p + n - 8, 8);
    const unsigned plain = first_in_word(word, kLineFeed);
    return plain < 8 ? n - 8 + plain : n;
}

// Builds and writes the pieces; `sent` counts the source bytes that went out, those of a piece that
// went out only in part included, so that a later write sends none of them again.
int write_text(Descriptor& d, const std::uint8_t* source, unsigned count, unsigned& sent) {
    std::uint8_t piece[kPieceSize];
    const bool bare_first = d.line_feed_owed && source[0] == kLineFeed;
    d.line_feed_owed = false;
    unsigned i = 0;
    while (i < count) {
        // Fill the piece: runs without a line feed are copied a word at a time, a line feed goes
        // in as CR LF only where both fit.
        const unsigned start = i;
        std::size_t used = 0;
        while (i < count) {
            if (source[i] == kLineFeed && !(i == 0 && bare_first)) {
                if (used + 2 > kPieceSize) break;
                piece[used++] = kCarriageReturn;
                piece[used++] = kLineFeed;
                ++i;
                continue;
            }
            const unsigned from = i == 0 && bare_first ? 1 : i;
            const unsigned stop = from + line_length(source + from, count - from);
            const std::size_t take = std::min<std::size_t>(stop - i, kPieceSize - used);
            if (take == 0) break;
            copy_bytes(piece + used, source + i, take);
            used += take;
            i += static_cast<unsigned>(take);
        }
        const long n = platform::write(d.handle, piece, used);
        if (n < 0) return -1;
        if (static_cast<std::size_t>(n) != used) {
            sent += source_bytes_out(d, source + start, start == 0 && bare_first,
                                     static_cast<std::size_t>(n));
            return static_cast<int>(sent);
        }
        sent += i - start;
    }
    return static_cast<int>(count);
}

bool only_carriage_returns(const std::uint8_t* p, std::size_t n) {
    if (n > kShortRun) return all_bytes_are<kCarriageReturn>(p, n);
    constexpr std::uint64_t kEight = 0x0D0D0D0D0D0D0D0Du;
    std::size_t at = 0;
    for (std::uint64_t word; at + 8 <= n; at += 8) {
        std::memcpy(&word, p + at, 8);
        if (word != kEight) return false;
    }
    for (; at < n; ++at)
        if (p[at] != kCarriageReturn) return false;
    return true;
}

// Reads up to this size are searched for a 0x1A and a carriage return at once, in place: below
// it one pass a word at a time costs less than the C library's two searches.
constexpr std::size_t kShortRead = 128;

// Whether p[0..n) holds a 0x1A or a carriage return: one pass over it, a word at a time (the last
// word overlapping bytes already searched).
bool has_end_or_carriage_return(const std::uint8_t* p, std::size_t n) {
    const auto marked = [](const std::uint8_t* at) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        return first_in_word(word, kEndOfFileByte) < 8 || first_in_word(word, kCarriageReturn) < 8;
    };
    if (n < 8) {
        for (std::size_t at = 0; at < n; ++at)
            if (p[at] == kEndOfFileByte || p[at] == kCarriageReturn) return true;
        return false;
    }
    for (std::size_t at = 0; at + 8 <= n; at += 8)
        if (marked(p + at)) return true;
    return n % 8 != 0 && marked(p + n - 8);
}

// One pass of the text-mode read over the bytes that the handle delivered at p[0..n), once their
// first look has found that they may hold a 0x1A or a carriage return: the bytes from a 0x1A on are
// cut off, a final carriage return is replaced by the byte after it, and every carriage return is
// removed.  Returns the bytes kept, or -1 when the extra read failed.
long keep_text_bytes(Descriptor& d, std::uint8_t* p, long n, bool& met_end) {
    static_assert(kCarriageReturn < kEndOfFileByte);
    const auto size = static_cast<std::size_t>(n);
    // A pass of nothing but carriage returns delivers nothing, whatever byte follows; outside a
    // console the next pass reads that byte as its first, so the one-byte read that would look at
    // it is left out (the bytes delivered are the same, only their split over the calls can
    // differ).  A console keeps the look: a short line ends the read there.  A long read's bounds
    // told `_read` so already where the target has vector registers.
    if (!kByteVectors || size <= kShortRead) {
        if (!d.character_device && p[n - 1] == kCarriageReturn && only_carriage_returns(p, size))
            return 0;
    }
    if (auto* end = find_byte(p, kEndOfFileByte, size)) {
        d.end_seen = true;
        met_end = true;
        n = end - p;
        if (n == 0) return 0;
    }
    if (p[n - 1] == kCarriageReturn && !met_end) {
        const long extra = platform::read(d.handle, &p[n - 1], 1);
        if (extra < 0) return -1;
        if (extra == 1 && p[n - 1] == kEndOfFileByte) {
            // The byte after the carriage return ends the input: it is never delivered.
            d.end_seen = true;
            met_end = true;
            --n;
        }
    }
    auto* first = find_byte(p, kCarriageReturn, static_cast<std::size_t>(n));
    if (first == nullptr) return n;
    return std::remove(first, p + n, kCarriageReturn) - p;
}

// One read of the handle into p[0..count); a read of more than kShortRead bytes is bounded in the
// vector registers where the target has them (`read` keeps the default bounds elsewhere).
inline long read_bounded(Descriptor& d, std::uint8_t* p, unsigned count,
                         [[maybe_unused]] ByteBounds& read) {
    const long n = platform::read(d.handle, p, count);
#if QUADRATIC_BYTE_VECTORS
    if (n > static_cast<long>(kShortRead))
        read = vectors::long_bounds(p, static_cast<std::size_t>(n));
#endif
    return n;
}

// What the first look at a text-mode read tells.
enum class Look : std::uint8_t { kept, skipped, searched };

// The first look at a read of n bytes at p, `read` the bounds of a long one.  A long read with
// every byte above 0x1A (so neither 0x1A nor a carriage return) is kept as it came; one of nothing
// but carriage returns outside a console delivers nothing, and the next read follows; a short read
// without either byte, as a line of the dialogue, is kept as it came; every other is searched.
Look look_at([[maybe_unused]] const Descriptor& d, const std::uint8_t* p, std::size_t n,
             [[maybe_unused]] ByteBounds read) {
    if (n <= kShortRead) return has_end_or_carriage_return(p, n) ? Look::searched : Look::kept;
#if QUADRATIC_BYTE_VECTORS
    if (read.least > kEndOfFileByte) return Look::kept;
    if (!d.character_device && read.least == kCarriageReturn && read.most == kCarriageReturn)
        return Look::skipped;
#endif
    return Look::searched;
}

// The text-mode read from its first read on: n bytes (or -1) at p, with the bounds `read` of a
// long read.  A long read kept as it came hands its bounds on.
[[gnu::noinline]] int read_text(Descriptor& d, std::uint8_t* p, unsigned count, long n,
                                ByteBounds read, ByteBounds* bounds) {
    for (;; n = read_bounded(d, p, count, read)) {
        if (n < 0) return -1;
        if (n == 0) return 0;
        const auto size = static_cast<std::size_t>(n);
        const Look look = look_at(d, p, size, read);
        if (bounds != nullptr)
            *bounds = look == Look::kept && size > kShortRead ? read : ByteBounds{};
        if (look == Look::kept) return static_cast<int>(n);
        if (look == Look::skipped) continue;
        bool met_end = false;
        const long kept = keep_text_bytes(d, p, n, met_end);
        if (kept < 0) return -1;
        if (kept > 0 || met_end) return static_cast<int>(kept);
        // A console line shorter than asked ends the read, even as nothing but carriage returns.
        if (d.character_device && static_cast<unsigned long>(n) < count) return 0;
    }
}

}  // namespace

Descriptor& descriptor(int fd) {
    if (fd >= 0 && fd < kDescriptorCount) return descriptors[fd];
    static constinit Descriptor unbound;
    unbound = Descriptor{};
    return unbound;
}

bool bind_inherited_descriptors(std::span<const std::uint8_t> table) {
    if (table.size() < 4) return false;
    const std::uint32_t count = read_le32(table.data());
    if (count > (table.size() - 4) / 5 || table.size() != 4 + 5 * static_cast<std::size_t>(count))
        return false;
    for (int fd = 0; fd < kDescriptorCount; ++fd) {
        Descriptor d;
        d.handle = platform::kInvalidHandle;
        d.text_mode = false;
        if (static_cast<std::uint32_t>(fd) < count) {
            const std::uint8_t flags = table[4 + static_cast<std::size_t>(fd)];
            // Handles are 32 bits in the table; the invalid handle is all ones.
            const auto raw = static_cast<std::int32_t>(
                read_le32(&table[4 + count + 4 * static_cast<std::size_t>(fd)]));
            d.handle = static_cast<platform::Handle>(raw);
            d.text_mode = (flags & kFlagText) != 0;
            d.character_device = (flags & kFlagCharacterDevice) != 0;
            d.append = (flags & kFlagAppend) != 0;
        }
        descriptors[fd] = d;
    }
    return true;
}

void bind_descriptors() {
    if (bind_inherited_descriptors(platform::inherited_descriptor_table())) return;
    const platform::StandardStream streams[kDescriptorCount] = {platform::StandardStream::input,
                                                                platform::StandardStream::output,
                                                                platform::StandardStream::error};
    for (int fd = 0; fd < kDescriptorCount; ++fd) {
        Descriptor d;
        d.handle = platform::standard_handle(streams[fd]);
        d.character_device = platform::is_character_device(d.handle);
        descriptors[fd] = d;
    }
}

int _write(int fd, const void* bytes, unsigned count, unsigned* sent) {
    unsigned out = 0;
    if (sent == nullptr) sent = &out;
    *sent = 0;
    if (fd < 0 || fd >= kDescriptorCount) return -1;
    Descriptor& d = descriptors[fd];
    if (count == 0) return 0;
    const auto* source = static_cast<const std::uint8_t*>(bytes);
    // A handle that cannot seek is written where it stands.
    if (d.append) (void)platform::seek_to_end(d.handle);
    if (d.text_mode) return write_text(d, source, count, *sent);
    const long n = platform::write(d.handle, source, count);
    if (n < 0) return -1;
    *sent = static_cast<unsigned>(n);
    return static_cast<int>(n);
}

int _read(int fd, void* bytes, unsigned count, ByteBounds* bounds) {
    if (fd < 0 || fd >= kDescriptorCount) return -1;
    Descriptor& d = descriptors[fd];
    if (count == 0) return 0;
    auto* p = static_cast<std::uint8_t*>(bytes);
    if (!d.text_mode) {
        const long n = platform::read(d.handle, p, count);
        return n < 0 ? -1 : static_cast<int>(n);
    }
    if (d.end_seen) return 0;
    // A read kept as it came, as the blanks and digits of a long input or a line of the dialogue,
    // is answered here with its bounds (a short read's hold any byte: it learns none); every other
    // goes on to `read_text`.
    ByteBounds read;
    const long n = read_bounded(d, p, count, read);
    if (n >= 0 && look_at(d, p, static_cast<std::size_t>(n), read) == Look::kept) {
        if (bounds != nullptr) *bounds = read;
        return static_cast<int>(n);
    }
    return read_text(d, p, count, n, read, bounds);
}

}  // namespace quadratic::console
