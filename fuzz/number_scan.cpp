// The number reader on any text: the same value, stop and state as a plain re-computation of the
// reading steps on the machine's own x87 unit (on x86 hosts), and the same on a second reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "arith/environment.h"
#include "arith/math_error.h"
#include "arith/unit.h"
#include "console/number_scan.h"
#include "tests/support/host_number_scan.h"
#include "tests/support/string_source.h"

namespace {

namespace console = quadratic::console;
namespace arith = quadratic::arith;

using Reading = quadratic::testing::NumberReading;

bool faulted = false;
void record_fault(arith::Fault) { faulted = true; }

Reading read_with_the_model(std::string_view text) {
    arith::_fpreset();
    arith::fpu().set_fault_handler(record_fault);
    arith::errno_value = 0;
    quadratic::testing::StringSource source(text);
    Reading r;
    r.number = console::scan_number(source);
    if (!r.number.failed()) r.narrowed = console::narrow_to_float(r.number.value);
    r.consumed = source.consumed();
    r.past_end = source.consumed_past_end();
    r.errno_value = arith::errno_value;
    return r;
}

bool same(const Reading& a, const Reading& b) {
    return a.number.failed() == b.number.failed() &&
           a.number.stopped_at_end() == b.number.stopped_at_end() &&
           a.number.overflowed() == b.number.overflowed() && a.number.value == b.number.value &&
           a.narrowed == b.narrowed && a.consumed == b.consumed && a.past_end == b.past_end &&
           a.errno_value == b.errno_value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    faulted = false;
    const Reading first = read_with_the_model(text);
    if (faulted || arith::fpu().fault_pending()) std::abort();  // the reader never ends the process
    if (!same(first, read_with_the_model(text))) std::abort();
    if (first.consumed > size) std::abort();
#if defined(__i386__) || defined(__x86_64__)
    if (!same(first, quadratic::testing::read_on_the_host(text))) std::abort();
#endif
    return 0;
}
