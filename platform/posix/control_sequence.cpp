#include "platform/posix/control_sequence.h"

#include <algorithm>

namespace quadratic::platform::posix {

bool Parameters::add(std::uint8_t b) {
    if (count == 0) count = 1;
    if (b >= '0' && b <= '9') {
        if (count <= kCount) {
            std::uint32_t& v = value[count - 1][current_part];
            v = v > 0xFFFFFF ? v : v * 10 + (b - '0');
        }
        return true;
    }
    if (b == ':') {
        current_part = current_part + 1 < kParts ? current_part + 1 : current_part;
        return true;
    }
    if (b == ';') {
        ++count, current_part = 0;
        return true;
    }
    return false;
}

namespace {

Parsed complete(Sequence sequence, std::size_t final_at, std::uint8_t final) {
    sequence.final = final;
    sequence.length = final_at + 1;
    return {Parse::sequence, sequence.length, sequence};
}

// ESC [ [ and a final byte.
Parsed parse_linux_console(std::span<const std::uint8_t> bytes, bool final) {
    if (bytes.size() == 3) return final ? Parsed{Parse::broken, 3} : Parsed{Parse::need_more};
    if (!is_final_byte(bytes[3])) return {Parse::broken, 3};
    Sequence sequence;
    sequence.form = kLinuxConsole;
    return complete(sequence, 3, bytes[3]);
}

// ESC [, the parameter bytes, the intermediate bytes, a final byte.  rxvt ends a Shift key with
// '$', which elsewhere would be an intermediate byte; here it is a final, except after a private
// marker: no key has one, and the terminals' replies to a mode request end in "$ y".
Parsed parse_csi(std::span<const std::uint8_t> bytes, bool final) {
    const std::size_t n = bytes.size();
    if (n == 2) return final ? Parsed{Parse::introducer_only} : Parsed{Parse::need_more};
    if (bytes[2] == '[') return parse_linux_console(bytes, final);

    Sequence sequence;
    std::size_t i = 2;
    if (is_private_marker(bytes[i])) {
        sequence.private_form = true;
        sequence.marker = bytes[i];
        ++i;
    }
    for (; i < n && is_parameter_byte(bytes[i]); ++i)
        if (!sequence.parameters.add(bytes[i])) sequence.private_form = true;
    sequence.parameters.count = std::min(sequence.parameters.count, Parameters::kCount);
    const bool dollar_ends = sequence.marker == 0;
    for (; i < n && is_intermediate_byte(bytes[i]) && !(bytes[i] == '$' && dollar_ends); ++i)
        sequence.intermediate = true, sequence.intermediate_byte = bytes[i];

    // The limit counts from the ESC whatever has arrived, so the result does not depend on it.
    if (i >= kMaxSequenceLength) {
        Parsed too_long{Parse::too_long, kMaxSequenceLength, sequence};
        return too_long;
    }
    if (i == n) return final ? Parsed{Parse::broken, n} : Parsed{Parse::need_more};
    if (!is_final_byte(bytes[i]) && bytes[i] != '$')
        return i == 2 ? Parsed{Parse::introducer_only} : Parsed{Parse::broken, i};
    return complete(sequence, i, bytes[i]);
}

// ESC O, a modifier number of at most two digits, a final byte.
Parsed parse_ss3(std::span<const std::uint8_t> bytes, bool final) {
    const std::size_t n = bytes.size();
    std::size_t i = 2;
    std::uint32_t modifier = 0;
    for (; i < n && i < 4 && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        modifier = modifier * 10 + (bytes[i] - '0');
    if (i == n) {
        if (!final) return {Parse::need_more};
        return i == 2 ? Parsed{Parse::introducer_only} : Parsed{Parse::broken, n};
    }
    if (!is_final_byte(bytes[i]))
        return i == 2 ? Parsed{Parse::introducer_only} : Parsed{Parse::broken, i};

    // Only Shift, Alt and Ctrl count in this form: no lock state, no event type.
    Sequence sequence;
    sequence.form = kSs3;
    sequence.parameters.count = 2;
    sequence.parameters.value[1][0] = 1 + (modifier_mask(modifier) & kModifierBits);
    return complete(sequence, i, bytes[i]);
}

struct TerminalFamilies {
    Terminal terminal;
    std::uint8_t families;
};
constexpr TerminalFamilies kFamilies[] = {
    {Terminal::unknown, kEveryFamily},
    {Terminal::screen, kEveryFamily},
    {Terminal::xterm, kXtermMenu},
    {Terminal::rxvt, kRxvtFunctionKeys},
    {Terminal::linux_console, kRxvtFunctionKeys},
    {Terminal::eterm, kRxvtFunctionKeys | kEtermKeypad},
    {Terminal::qtermwidget, kWidgetBackspace},
    {Terminal::st, kStEditing},
    {Terminal::mlterm, kMltermKeypad},
};

// Secondary attributes that name the terminal: the type, and the version where the type alone
// does not (0: any).
struct AttributesRow {
    std::uint32_t type;
    std::uint32_t version;
    Terminal terminal;
};
constexpr AttributesRow kAttributes[] = {
    {41, 0, Terminal::xterm},    {85, 0, Terminal::rxvt},         {65, 0, Terminal::vte},
    {24, 0, Terminal::mlterm},   {83, 0, Terminal::screen},       {84, 0, Terminal::tmux},
    {1, 115, Terminal::konsole}, {0, 115, Terminal::qtermwidget},
};

// TERM's beginnings that name a terminal.  A TERM of xterm names none: most terminals give it.
struct TermRow {
    std::string_view prefix;
    Terminal terminal;
};
constexpr TermRow kTerms[] = {
    {"xterm-kitty", Terminal::kitty},   {"rxvt", Terminal::rxvt},
    {"mlterm", Terminal::mlterm},       {"screen", Terminal::screen},
    {"tmux", Terminal::tmux},           {"foot", Terminal::foot},
    {"alacritty", Terminal::alacritty}, {"st", Terminal::st},
    {"linux", Terminal::linux_console}, {"Eterm", Terminal::eterm},
};

}  // namespace

// Out of line: inlined into a caller whose bytes are a short vector, GCC 12 at -O3 warns of the
// index that the length check guards (-Warray-bounds).
bool begins_reply(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == kEsc && bytes[1] == '[' &&
           (bytes[2] == '?' || bytes[2] == '>');
}

Parsed parse_sequence(std::span<const std::uint8_t> bytes, bool final) {
    return bytes[1] == '[' ? parse_csi(bytes, final) : parse_ss3(bytes, final);
}

std::uint8_t families_of(Terminal terminal) {
    for (const TerminalFamilies& row : kFamilies)
        if (row.terminal == terminal) return row.families;
    return 0;
}

Terminal identify_terminal(const SecondaryAttributes& attributes, std::string_view term) {
    if (attributes.answered) {
        for (const AttributesRow& row : kAttributes) {
            const bool version = row.version == 0 || row.version == attributes.version;
            if (row.type == attributes.type && version) return row.terminal;
        }
    }
    for (const TermRow& row : kTerms) {
        // The name itself, or a variant of it: st-256color, screen.xterm-256color.  (No substr,
        // whose range check would bring in the C++ run-time's throw where it is not inlined.)
        if (term.size() < row.prefix.size()) continue;
        if (std::string_view(term.data(), row.prefix.size()) != row.prefix) continue;
        const std::string_view rest(term.data() + row.prefix.size(),
                                    term.size() - row.prefix.size());
        if (rest.empty() || rest[0] == '-' || rest[0] == '.') return row.terminal;
    }
    return Terminal::unknown;
}

}  // namespace quadratic::platform::posix
