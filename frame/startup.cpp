#include "frame/frame.h"

#include "platform/process.h"
#include "solver/dialogue.h"

namespace quadratic::frame {

void process_entry() { exit(solver::main()); }

void exit(int status) { platform::end_process(static_cast<std::uint32_t>(status)); }

}  // namespace quadratic::frame
