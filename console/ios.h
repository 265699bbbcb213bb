// The state and format of a stream, shared by the input and output sides.
#pragma once

#include "console/filebuf.h"
#include "console/io_state.h"

namespace quadratic::console {

class ostream;

class ios {
public:
    // Format flags (x_flags).
    static constexpr long skipws = 0x0001;
    static constexpr long left = 0x0002;
    static constexpr long right = 0x0004;
    static constexpr long internal = 0x0008;
    static constexpr long showpoint = 0x0100;
    static constexpr long showpos = 0x0400;
    static constexpr long scientific = 0x0800;
    static constexpr long fixed = 0x1000;
    static constexpr long unitbuf = 0x2000;

    int rdstate() const { return state; }
    void setstate(int bits) { state |= bits; }
    filebuf* rdbuf() const { return bp; }
    ostream* tie() const { return x_tie; }
    void tie(ostream* stream) { x_tie = stream; }
    long flags() const { return x_flags; }
    void setf(long bits) { x_flags |= bits; }

    // Attaching gives the default format state: skipping white space, precision 6, width 0, fill
    // blank, no tie, state good.
    void init(filebuf* buffer) {
        bp = buffer;
        state = goodbit;
        x_flags = skipws;
        x_precision = 6;
        x_width = 0;
        x_fill = ' ';
        x_tie = nullptr;
    }

    int state = goodbit;
    filebuf* bp = nullptr;
    ostream* x_tie = nullptr;
    long x_flags = skipws;
    int x_precision = 6;
    int x_width = 0;
    char x_fill = ' ';
};

}  // namespace quadratic::console
