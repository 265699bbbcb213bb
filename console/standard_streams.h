// The standard streams: cin on descriptor 0, cout on 1, cerr and clog sharing one buffer on 2.
#pragma once

#include "console/istream.h"
#include "console/ostream.h"

namespace quadratic::console {

extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;

// Start-up: creates the buffers and the streams, ties cin, clog and cerr to cout, makes cerr
// unit-buffered, and cout too when descriptor 1 is a character device.
void setup_standard_streams();

// Shut-down: takes down clog, cerr, cout and cin, then flushes the buffers beneath them.
void take_down_standard_streams();

// The buffer beneath cout, for the fault path, which flushes it.
filebuf& cout_buffer();

}  // namespace quadratic::console
