#include <cstring>

#include "arith/math_error.h"
#include "platform/handles.h"

namespace quadratic::arith {

void _ErrorMessage(const char* text) {
    // Straight to the handle, never through a stream: nothing pending elsewhere is written first.
    const platform::Handle handle = platform::standard_handle(platform::StandardStream::error);
    static constexpr char kLineEnd[] = {'\r', '\n'};
    (void)platform::write(handle, kLineEnd, sizeof kLineEnd);
    (void)platform::write(handle, text, std::strlen(text));
    (void)platform::write(handle, kLineEnd, sizeof kLineEnd);
}

}  // namespace quadratic::arith
