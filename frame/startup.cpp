/*
 * Runs start-up, the dialogue and shut-down in one fixed order, and hands the dialogue's result to
 * the platform as the exit status.
 */
#include "arith/environment.h"
#include "arith/math_error.h"
#include "arith/unit.h"
#include "console/descriptor.h"
#include "console/getch.h"
#include "console/standard_streams.h"
#include "frame/fault.h"
#include "frame/frame.h"
#include "platform/process.h"
#include "solver/dialogue.h"

namespace quadratic::frame {

void process_entry() {
    // The unit first: everything after it, the number reader included, computes under 0x1332.
    arith::_fpreset();
    arith::_pmatherr = arith::_matherr;
    arith::fpu().set_fault_handler(on_arithmetic_fault);
    console::open_console_input();
    console::bind_descriptors();
    console::setup_standard_streams();
    // Unqualified, this is the exit of this namespace, not the C library's, so the streams are
    // flushed before the process ends.
    exit(solver::main());
}

void exit(int status) {
    console::take_down_standard_streams();
    console::close_console_input();
    // The cast turns a result of -1 into 0xFFFFFFFF.
    platform::end_process(static_cast<std::uint32_t>(status));
}

}  // namespace quadratic::frame
