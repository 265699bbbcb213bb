// The program with a second key wait: the same start-up, the same dialogue and the same key wait,
// then, when the key was an extended one (code 0), one more call, which returns the held second
// code at once.  Both codes go to CODES_FILE as one line ("0 72", or "113" for a plain key), and
// the process ends with the first, as the program does:
//   key_probe CODES_FILE
// The real-terminal runs start it in place of the program, so a key that arrives as the wrong
// extended key fails although its first code, the exit status, is right.
#include <cstdio>

#include "arith/environment.h"
#include "arith/math_error.h"
#include "arith/unit.h"
#include "console/descriptor.h"
#include "console/getch.h"
#include "console/standard_streams.h"
#include "frame/fault.h"
#include "frame/frame.h"
#include "solver/dialogue.h"

namespace q = quadratic;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    q::arith::_fpreset();
    q::arith::_pmatherr = q::arith::_matherr;
    q::arith::fpu().set_fault_handler(q::frame::on_arithmetic_fault);
    q::console::open_console_input();
    q::console::bind_descriptors();
    q::console::setup_standard_streams();
    const int first = q::solver::main();
    // An extended key holds its second code: the next call hands it over without the console.
    const int second = first == 0 ? q::console::getch() : -1;
    if (std::FILE* codes = std::fopen(argv[1], "w")) {
        if (first == 0)
            std::fprintf(codes, "%d %d\n", first, second);
        else
            std::fprintf(codes, "%d\n", first);
        std::fclose(codes);
    }
    q::frame::exit(first);
}
