/*
 * Places four streams on three buffers over descriptors 0 to 2, and flushes those buffers at
 * shut-down.
 */
#include "console/standard_streams.h"

#include "console/descriptor.h"
#include "platform/handles.h"

namespace quadratic::console {

namespace {

filebuf input_buffer;
filebuf output_buffer;
filebuf error_buffer;

}  // namespace

istream cin;
ostream cout;
ostream cerr;
ostream clog;

filebuf& cout_buffer() { return output_buffer; }

void setup_standard_streams() {
    input_buffer.attach(0);
    output_buffer.attach(1);
    error_buffer.attach(2);
    cin.init(&input_buffer);
    cout.init(&output_buffer);
    clog.init(&error_buffer);
    cerr.init(&error_buffer);
    cin.tie(&cout);
    clog.tie(&cout);
    cerr.tie(&cout);
    // With the shared buffer, the flush after each cerr insertion also pushes out what clog left
    // pending.
    cerr.setf(ios::unitbuf);
    // Reads the handle of descriptor 1, so the descriptors must be bound before this function
    // runs.
    if (platform::is_character_device(descriptor(1).handle)) cout.setf(ios::unitbuf);
}

void take_down_standard_streams() {
    // The streams own nothing; the buffers are flushed, input's first.
    input_buffer.sync();
    output_buffer.sync();
    error_buffer.sync();
}

}  // namespace quadratic::console
