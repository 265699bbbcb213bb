// The process frame: start-up, the dialogue once, shut-down.
#pragma once

namespace quadratic::frame {

// Runs the start-up steps, calls the dialogue once and passes its result to exit.
[[noreturn]] void process_entry();

// Runs the shut-down steps, then ends the process with the status.
[[noreturn]] void exit(int status);

}  // namespace quadratic::frame
