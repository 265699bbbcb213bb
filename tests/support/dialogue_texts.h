// What the program writes, as it arrives outside it: the dialogue's texts, the square root's
// report and the fault reports.  The one copy for every test that compares the program's bytes.
#pragma once

#include <string>

namespace quadratic::testing {

// The texts alone, without a line end.
inline const std::string kPromptText =
    "vvedite glavniy kooficent, credniy kooficent i svobodniy chlen";
inline const std::string kAuthorText = "The author of this programm is Vorsald Imta";
inline const std::string kLastLine = "To exit press any key";

// As text mode writes them: each line ended by CR LF.
inline const std::string kPrompt = kPromptText + "\r\n";
inline const std::string kTail = kAuthorText + "\r\n" + kLastLine + "\r\n";

// On standard error, each framed by CR LF.
inline const std::string kDomainReport = "\r\nsqrt: DOMAIN error\r\n";
inline std::string fault_report(const std::string& what) {
    return "\r\nfloating-point fault: " + what + "\r\n";
}
inline const std::string kInvalidReport = fault_report("invalid operation");
inline const std::string kZeroDivideReport = fault_report("zero divide");
inline const std::string kOverflowReport = fault_report("overflow");

// The two result lines.
inline std::string root_lines(const std::string& x1, const std::string& x2) {
    return "x1=" + x1 + "\r\nx2=" + x2 + "\r\n";
}

}  // namespace quadratic::testing
