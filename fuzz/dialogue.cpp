// The whole dialogue on any standard input, run in-process over the scripted platform: it ends
// with one of the statuses the program can give, and writes the prompt followed by well-formed
// lines, the root lines whole or cut where a fault ends the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arith/math_error.h"
#include "arith/unit.h"
#include "console/getch.h"
#include "frame/frame.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/fake_platform.h"

namespace {

namespace testing = quadratic::testing;

void check(bool ok) {
    if (!ok) std::abort();
}

using testing::kDomainReport;
using testing::kPrompt;
using testing::kTail;

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A number in cout's format at precision 6.
bool well_formed_number(std::string_view s) {
    if (s == "+INF" || s == "-INF" || s == "+NAN" || s == "-NAN" || s == "0") return true;
    if (s.size() > 12) return false;
    if (s.front() == '-') s.remove_prefix(1);
    std::string_view exponent;
    if (const auto e = s.find('e'); e != std::string_view::npos) {
        exponent = s.substr(e + 1);
        s = s.substr(0, e);
        if (exponent.size() < 3 || (exponent[0] != '+' && exponent[0] != '-') ||
            !digits(exponent.substr(1)))
            return false;
    }
    const auto point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    if (!digits(whole)) return false;
    std::size_t significant = whole == "0" ? 0 : whole.size();
    if (point != std::string_view::npos) {
        const std::string_view fraction = s.substr(point + 1);
        if (!digits(fraction) || fraction.back() == '0') return false;
        significant += whole == "0" ? fraction.size() - fraction.find_first_not_of('0')
                                    : fraction.size();
    }
    if (!exponent.empty() && (whole.size() != 1 || whole == "0")) return false;
    return significant >= 1 && significant <= 6;
}

// "x1=<number>\r\nx2=<number>\r\n"
bool root_lines(std::string_view s) {
    if (s.substr(0, 3) != "x1=") return false;
    const auto end1 = s.find("\r\n");
    if (end1 == std::string_view::npos || !well_formed_number(s.substr(3, end1 - 3))) return false;
    s.remove_prefix(end1 + 2);
    if (s.substr(0, 3) != "x2=" || s.size() < 5 || s.substr(s.size() - 2) != "\r\n") return false;
    return well_formed_number(s.substr(3, s.size() - 5));
}

// Zero, one or two square-root reports, then `rest`.
bool reports_then(std::string_view err, std::string_view rest) {
    for (int i = 0; i <= 2; ++i) {
        if (err == rest) return true;
        if (err.substr(0, kDomainReport.size()) != kDomainReport) return false;
        err.remove_prefix(kDomainReport.size());
    }
    return err == rest;
}

std::string fault_message(std::uint32_t status) {
    switch (status) {
        case 0xC0000090: return testing::kInvalidReport;
        case 0xC000008E: return testing::kZeroDivideReport;
        case 0xC0000091: return testing::kOverflowReport;
        default: return {};
    }
}

}  // namespace

// The first byte sets the scene: bit 0 a console with one key press (virtual key, control state and
// character from the next three bytes), bits 1-3 the most that one read of standard input delivers
// (0: no bound, else 2^(n-1) bytes).  The rest is standard input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    testing::reset_fake();
    quadratic::arith::fpu().init();
    testing::FakePlatform& fake = testing::fake();
    const bool console = (data[0] & 1) != 0;
    fake.console_present = console;
    if (console) {
        quadratic::platform::InputEvent key;
        key.kind = quadratic::platform::kKeyEvent;
        key.key_down = true;
        key.virtual_key = data[1];
        key.control_state = data[2] & 0x1Fu;
        key.character = data[3];
        fake.events.push_back(key);
    }
    const std::string input(reinterpret_cast<const char*>(data + 4), size - 4);
    fake.files[0].input = input;
    if (const unsigned bound = (data[0] >> 1) & 7; bound != 0)
        fake.files[0].read_sizes.assign(input.size() + 2, std::size_t{1} << (bound - 1));

    std::uint32_t status = 0;
    bool ended = false;
    try {
        quadratic::frame::process_entry();
    } catch (const testing::ProcessEnded& e) {
        status = e.status;
        ended = true;
    }
    check(ended);
    // An extended key leaves its second code held by the process-wide key wait; a new process
    // would start without it.
    if (status == 0) (void)quadratic::console::getch();
    const std::string out = fake.files[1].written();
    const std::string err = fake.files[2].written();
    check(out.substr(0, kPrompt.size()) == kPrompt);
    const std::string_view rest = std::string_view(out).substr(kPrompt.size());
    if (const std::string fault = fault_message(status); !fault.empty()) {
        check(rest.empty() || rest == "x1=");
        check(reports_then(err, fault));
        return 0;
    }
    // The key's code, or -1 when there is no console or no key of the table.
    check(status == 0xFFFFFFFFu || (console && status <= 0xFF));
    check(rest.size() > kTail.size() && rest.substr(rest.size() - kTail.size()) == kTail);
    check(root_lines(rest.substr(0, rest.size() - kTail.size())));
    check(reports_then(err, ""));
    return 0;
}
