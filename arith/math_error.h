// The math-error report: the record, the handler slot and its default, the report line.
#pragma once

#include <cstdint>

namespace quadratic::arith {

// The process-wide error number (the C library's errno, which is a macro and cannot be named).
inline int errno_value = 0;
inline constexpr int kDomainError = 33;  // EDOM
inline constexpr int kRangeError = 34;   // ERANGE

// The types of math error; each has its text in the report line ("DOMAIN", "SING", ...).
enum MathErrorType : int {
    kMathDomain = 1,
    kMathSing = 2,
    kMathOverflow = 3,
    kMathUnderflow = 4,
    kMathTotalLoss = 5,
    kMathPartialLoss = 6,
};

// What a math-error report hands to the handler; `retval` may be overwritten by it.
struct MathErrorRecord {
    int type;
    const char* name;
    std::uint64_t arg1;  // double bits, 0.0 when the function passes none
    std::uint64_t arg2;
    std::uint64_t retval;  // double bits: the proposed result, and the result returned
};

using MathErrorHandler = int (*)(MathErrorRecord*);

// The handler slot; start-up fills it with _matherr.
inline MathErrorHandler _pmatherr = nullptr;

// The default handler: UNDERFLOW becomes +0.0 and TLOSS stays as proposed, both without a line;
// every other type asks for the report line.
int _matherr(MathErrorRecord* record);

// Builds the record, consults the handler in _pmatherr, writes "name: TYPE error" through
// error_message when the handler declines, and returns the record's result (double bits).
std::uint64_t matherr_report(int type, const char* name, const std::uint64_t* arg1,
                             const std::uint64_t* arg2, std::uint64_t proposed);

// Writes CR LF, the text and CR LF as three writes straight to the standard error handle; the
// outcome of each is ignored.
void error_message(const char* text);

}  // namespace quadratic::arith
