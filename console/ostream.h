// The output stream: insertions of texts, single bytes and extended numbers.
#pragma once

#include <cstddef>

#include "arith/extended.h"
#include "console/ios.h"

namespace quadratic::console {

class ostream : public ios {
public:
    // The prefix of every insertion: nonzero when the stream may take it (the tied stream flushed).
    int opfx();
    // The suffix: a unit-buffered stream in a good state is flushed.
    void osfx();
    // Inserts a text, after an optional prefix text, with the width and fill of the stream.
    ostream& outstr(const char* text, const char* prefix);

    ostream& operator<<(const char* text) { return outstr(text, nullptr); }
    ostream& operator<<(char c);
    ostream& operator<<(arith::Extended value);
    ostream& operator<<(ostream& (*manipulator)(ostream&)) { return manipulator(*this); }

    // Flushes the buffer; badbit when it cannot.
    ostream& flush();

private:
    // outstr with the lengths known.
    ostream& insert_text(const char* text, std::size_t text_size, const char* prefix,
                         std::size_t prefix_size);
    // Appends to the buffer; badbit when a write of the full area fails.
    void put(const char* bytes, std::size_t size);
    void put_fill(int count);
};

// Inserts a line feed, then flushes, whatever the state of the stream.
ostream& endl(ostream& stream);
ostream& flush(ostream& stream);

}  // namespace quadratic::console
