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

    // Expanded in place, so that a literal's length is known when the program is built.  Forced:
    // GCC takes any function named main for code that runs once and expands nothing there that
    // grows it.
    [[gnu::always_inline]] ostream& operator<<(const char* text) {
#if defined(__GNUC__)
        // Only a length the compiler knows is taken from it; any other text is measured here, not
        // by the C library's strlen (whose binding would cost more than the measuring).
        if (__builtin_constant_p(__builtin_strlen(text)))
            return insert_text(text, __builtin_strlen(text), nullptr, 0);
#endif
        return outstr(text, nullptr);
    }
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
