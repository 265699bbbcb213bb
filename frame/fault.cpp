/*
 * Ends the process when the arithmetic reports a fault. The handler looks the fault up twice, once
 * for the line to print and once for the exit status. Its order matters: pending output first,
 * then the report, then the end of the process, after which nothing more can be written.
 */
#include "frame/fault.h"

#include "arith/math_error.h"
#include "console/standard_streams.h"
#include "platform/process.h"

namespace quadratic::frame {

std::uint32_t fault_status(arith::Fault fault) {
    switch (fault) {
        case arith::Fault::invalid_operation: return 0xC0000090;  // STATUS_FLOAT_INVALID_OPERATION
        case arith::Fault::denormal_operand: return 0xC000008D;   // STATUS_FLOAT_DENORMAL_OPERAND
        case arith::Fault::zero_divide: return 0xC000008E;        // STATUS_FLOAT_DIVIDE_BY_ZERO
        case arith::Fault::overflow: return 0xC0000091;           // STATUS_FLOAT_OVERFLOW
        case arith::Fault::underflow: return 0xC0000093;          // STATUS_FLOAT_UNDERFLOW
        case arith::Fault::precision: return 0xC000008F;          // STATUS_FLOAT_INEXACT_RESULT
    }
    // A value outside the listed faults ends with the invalid-operation status.
    return 0xC0000090;
}

const char* fault_text(arith::Fault fault) {
    switch (fault) {
        case arith::Fault::invalid_operation: return "floating-point fault: invalid operation";
        case arith::Fault::denormal_operand: return "floating-point fault: denormal operand";
        case arith::Fault::zero_divide: return "floating-point fault: zero divide";
        case arith::Fault::overflow: return "floating-point fault: overflow";
        case arith::Fault::underflow: return "floating-point fault: underflow";
        case arith::Fault::precision: return "floating-point fault: inexact result";
    }
    return "floating-point fault";
}

// Syncs the buffer directly instead of going through cout, so the stream's state plays no part,
// and the sync's result is ignored so that the report still follows.
void on_arithmetic_fault(arith::Fault fault) {
    // Output redirected to a file shows what a console already shows.
    console::cout_buffer().sync();
    arith::error_message(fault_text(fault));
    platform::end_process(fault_status(fault));
}

}  // namespace quadratic::frame
