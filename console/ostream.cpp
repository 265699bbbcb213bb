/*
 * Formats texts, bytes and numbers into the buffer beneath the stream. An insertion runs opfx,
 * hands its bytes to put, then runs osfx, even when opfx refused. Texts and numbers meet in
 * insert_text, which works out the padding; the char inserter pads for itself. The state bits link
 * these steps: a failed write sets badbit, and while it stays set put drops further bytes and opfx
 * refuses insertions.
 */
#include "console/ostream.h"

#include "console/number_text.h"

namespace quadratic::console {

namespace {

constexpr int kFailed = failbit | badbit | hardfail;

// The length of a text, measured here rather than by the C library's strlen: the dialogue's texts
// are short, and the dynamic linker's binding of strlen costs more than measuring all of them
// (docs/performance.md).  Four bytes a step, none read past the terminator.
std::size_t text_length(const char* text) {
    // For "abcde" the first step finds no terminator in bytes 0 to 3, and the second returns 4 + 1
    // = 5.
    std::size_t n = 0;
    for (;; n += 4) {
        if (text[n] == '\0') return n;
        if (text[n + 1] == '\0') return n + 1;
        if (text[n + 2] == '\0') return n + 2;
        if (text[n + 3] == '\0') return n + 3;
    }
}

}  // namespace

int ostream::opfx() {
    if (state & kFailed) return 0;
    if (x_tie != nullptr) x_tie->flush();
    return 1;
}

void ostream::osfx() {
    if ((x_flags & unitbuf) && !(state & kFailed)) flush();
}

void ostream::put(const char* bytes, std::size_t size) {
    if (state & badbit) return;
    if (bp->sputn(bytes, size) != size) setstate(badbit);
}

void ostream::put_fill(int count) {
    for (; count > 0 && !(state & badbit); --count) put(&x_fill, 1);
}

ostream& ostream::outstr(const char* text, const char* prefix) {
    return insert_text(text, text_length(text), prefix,
                       prefix != nullptr ? text_length(prefix) : 0);
}

ostream& ostream::insert_text(const char* text, std::size_t text_size, const char* prefix,
                              std::size_t prefix_size) {
    if (opfx()) {
        // Signed, so that a text longer than the width gives a negative fill, not a huge wrapped
        // one: width 6 pads a 2-byte text by 4, width 0 by none.
        const long fill = static_cast<long>(x_width) - static_cast<long>(text_size + prefix_size);
        // The width serves one insertion; a refused one leaves it pending.
        x_width = 0;
        const int pad = fill > 0 ? static_cast<int>(fill) : 0;
        if (!(x_flags & (left | internal))) put_fill(pad);
        if (prefix_size > 0) put(prefix, prefix_size);
        // Numbers come without a prefix, so internal padding lands before their sign.
        if (x_flags & internal) put_fill(pad);
        put(text, text_size);
        if ((x_flags & left) && !(x_flags & internal)) put_fill(pad);
    }
    osfx();
    return *this;
}

ostream& ostream::operator<<(char c) {
    if (opfx()) {
        const long fill = static_cast<long>(x_width) - 1;
        x_width = 0;
        const int pad = fill > 0 ? static_cast<int>(fill) : 0;
        if (!(x_flags & left)) put_fill(pad);
        put(&c, 1);
        if (x_flags & left) put_fill(pad);
    }
    osfx();
    return *this;
}

ostream& ostream::operator<<(arith::Extended value) {
    const NumberText text = render_number(value, x_precision);
    return insert_text(text.bytes, text.size, nullptr, 0);
}

ostream& ostream::flush() {
    if (bp->sync() == filebuf::kWriteFailed) setstate(badbit);
    return *this;
}

ostream& endl(ostream& stream) {
    // A pending width pads the line feed too.
    stream << '\n';
    return stream.flush();
}

ostream& flush(ostream& stream) { return stream.flush(); }

}  // namespace quadratic::console
