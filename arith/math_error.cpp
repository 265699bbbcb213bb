/*
 * Turns a math error into a result. matherr_report packs the arguments into a record and passes it
 * to the handler in _pmatherr, or to _matherr while that slot is null, and the record's retval
 * becomes the result. A zero from the handler also sets errno_value and sends one line, built on
 * the stack by append, to standard error.
 */
#include <cstddef>
#include <cstring>

#include "arith/math_error.h"
#include "platform/handles.h"

namespace quadratic::arith {

namespace {

const char* type_text(int type) {
    switch (type) {
        case kMathDomain: return "DOMAIN";
        case kMathSing: return "SING";
        case kMathOverflow: return "OVERFLOW";
        case kMathUnderflow: return "UNDERFLOW";
        case kMathTotalLoss: return "TLOSS";
        case kMathPartialLoss: return "PLOSS";
        default: return "";
    }
}

// Appends text to line[0..*size), keeping room for the terminator.
void append(char* line, std::size_t capacity, std::size_t& size, const char* text) {
    const std::size_t n = std::strlen(text);
    // Needs size at most capacity - 1, or the subtraction wraps; the cap on take keeps this true
    // for the next call. With capacity 128 and size 120 the room is 7: a text of 10 characters
    // loses 3 and the terminator lands on line[127].
    const std::size_t room = capacity - 1 - size;
    const std::size_t take = n < room ? n : room;
    std::memcpy(line + size, text, take);
    size += take;
    line[size] = '\0';
}

}  // namespace

int _matherr(MathErrorRecord* record) {
    if (record->type == kMathUnderflow) {
        record->retval = 0;  // +0.0
        return 1;
    }
    return record->type == kMathTotalLoss ? 1 : 0;
}

std::uint64_t matherr_report(int type, const char* name, const std::uint64_t* arg1,
                             const std::uint64_t* arg2, std::uint64_t proposed) {
    MathErrorRecord record{type, name, arg1 != nullptr ? *arg1 : 0, arg2 != nullptr ? *arg2 : 0,
                           proposed};
    const MathErrorHandler handler = _pmatherr != nullptr ? _pmatherr : _matherr;
    if (handler(&record) == 0) {
        // "%s: %s error", the function name first and the type's text second.
        char line[128];
        std::size_t size = 0;
        line[0] = '\0';
        append(line, sizeof line, size, name != nullptr ? name : "");
        append(line, sizeof line, size, ": ");
        append(line, sizeof line, size, type_text(type));
        append(line, sizeof line, size, " error");
        const bool range = type == kMathSing || type == kMathOverflow || type == kMathUnderflow;
        // DOMAIN, TLOSS, PLOSS and unknown types all count as domain errors. UNDERFLOW gets here
        // only through an installed handler that declines it, since _matherr accepts it.
        errno_value = range ? kRangeError : kDomainError;
        error_message(line);
    }
    // Read after the handler has run, so its change to retval counts even when it declined.
    return record.retval;
}

void error_message(const char* text) {
    // Straight to the handle, never through a stream: nothing pending elsewhere is written first.
    const platform::Handle handle = platform::standard_handle(platform::StandardStream::error);
    // An array without a terminator, so sizeof is exactly the two bytes to send.
    static constexpr char kLineEnd[] = {'\r', '\n'};
    (void)platform::write(handle, kLineEnd, sizeof kLineEnd);
    (void)platform::write(handle, text, std::strlen(text));
    (void)platform::write(handle, kLineEnd, sizeof kLineEnd);
}

}  // namespace quadratic::arith
