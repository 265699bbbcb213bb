// The grammar of the terminal's bytes, and the terminal's identity that decides the forms whose
// meaning differs between terminals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/control_sequence.h"

namespace quadratic::platform::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Copies exactly text.size() bytes, but a literal turned into a std::string without a length stops
// at its first NUL, so a row that needs a NUL byte must give the length.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ControlSequence, TakesSequencesApartByTheirGrammarAlone) {
    const struct {
        const char* name;
        std::string bytes;
        // True means that no more bytes will come. The same four bytes ESC [ 1 ; are need_more
        // with length 0 while it is false, and broken with length 4 once it is true.
        bool final;
        Parse status;
        // The bytes taken from the front, compared in every row, whatever the status. ESC [ 1 ; 5
        // CR has six bytes and gives 5, so the CR is left to be read as a key of its own.
        std::size_t length;
        // From here to the parameters a row is compared only when its status is Parse::sequence;
        // elsewhere the values are fillers. That is why the ESC O row with introducer_only can say
        // kCsi and still pass.
        Form form;
        std::uint8_t marker;
        // A $ is told apart by what follows it: in ESC [ ? 1035 ; 1 $ y the y is the final and $
        // the intermediate, while in ESC [ 8 $ nothing follows, so $ is itself the final and this
        // is 0.
        std::uint8_t intermediate;
        std::uint8_t final_byte;
        // A sub-parameter takes no place of its own: 97:65;2 gives {97, 2}, so the modifier stays
        // second. The lone 5 of SS3 5 w also lands second, behind a 0, where CSI 1 ; 5 A has it.
        std::vector<std::uint32_t> parameters;
    } cases[] = {
        {"CSI with a modifier", "\x1b[1;5A", false, Parse::sequence, 6, kCsi, 0, 0, 'A', {1, 5}},
        {"sub-parameters", "\x1b[97:65;2u", false, Parse::sequence, 10, kCsi, 0, 0, 'u', {97, 2}},
        {"private marker", "\x1b[?62;22c", false, Parse::sequence, 9, kCsi, '?', 0, 'c', {62, 22}},
        {"mode report, $ an intermediate",
         "\x1b[?1035;1$y",
         false,
         Parse::sequence,
         11,
         kCsi,
         '?',
         '$',
         'y',
         {1035, 1}},
        {"rxvt's $ is a final", "\x1b[8$", false, Parse::sequence, 4, kCsi, 0, 0, '$', {8}},
        {"SS3 with a modifier", "\x1bO5w", false, Parse::sequence, 4, kSs3, 0, 0, 'w', {0, 5}},
        {"the Linux console", "\x1b[[C", false, Parse::sequence, 4, kLinuxConsole, 0, 0, 'C', {}},
        {"begun", "\x1b[1;", false, Parse::need_more, 0, kCsi, 0, 0, 0, {}},
        {"cut short", "\x1b[1;", true, Parse::broken, 4, kCsi, 0, 0, 0, {}},
        {"broken by a control byte", "\x1b[1;5\r", false, Parse::broken, 5, kCsi, 0, 0, 0, {}},
        {"introducer alone", "\x1b[", true, Parse::introducer_only, 0, kCsi, 0, 0, 0, {}},
        {"introducer before a control byte",
         "\x1bO\r",
         false,
         Parse::introducer_only,
         0,
         kCsi,
         0,
         0,
         0,
         {}},
        {"too long",
         "\x1b[" + std::string(80, '1'),
         false,
         Parse::too_long,
         kMaxSequenceLength,
         kCsi,
         0,
         0,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse_sequence(bytes_of(c.bytes), c.final);
        // A wrong status ends the whole test here, so the rows after it are not run; the EXPECT
        // checks below let the loop go on.
        ASSERT_EQ(p.status, c.status);
        EXPECT_EQ(p.length, c.length);
        if (p.status != Parse::sequence) continue;
        EXPECT_EQ(p.sequence.form, c.form);
        EXPECT_EQ(p.sequence.marker, c.marker);
        EXPECT_EQ(p.sequence.intermediate_byte, c.intermediate);
        EXPECT_EQ(p.sequence.final, c.final_byte);
        // Runs over the expected list, so an empty list checks nothing and parameters parsed
        // beyond the list go unnoticed.
        for (std::size_t i = 0; i < c.parameters.size(); ++i)
            EXPECT_EQ(p.sequence.parameters.at(i), c.parameters[i]) << "parameter " << i;
    }
}

TEST(ControlSequence, ByteClassesAndTheModifierParameter) {
    // The classes overlap: ? is a parameter byte here and a private marker below, while ; is only
    // the former.
    EXPECT_TRUE(is_parameter_byte('0') && is_parameter_byte(';') && is_parameter_byte('?'));
    EXPECT_TRUE(is_intermediate_byte(' ') && is_intermediate_byte('$'));
    // @ (0x40) and ~ (0x7E) are the two ends of the range of finals; DEL, one past it, must stay
    // out.
    EXPECT_TRUE(is_final_byte('@') && is_final_byte('~') && !is_final_byte(0x7F));
    EXPECT_TRUE(is_private_marker('<') && is_private_marker('?') && !is_private_marker(';'));
    // The parameter is one more than the sum of Shift 1, Alt 2 and Ctrl 4: 5 - 1 = 4 is Ctrl, and
    // 8 - 1 = 7 is all three. A 0 has to count as no modifier too, since taking 1 from it would
    // wrap round.
    EXPECT_EQ(modifier_mask(0), 0u);
    EXPECT_EQ(modifier_mask(1), 0u);
    EXPECT_EQ(modifier_mask(5), unsigned{kCtrlBit});
    EXPECT_EQ(modifier_mask(8), unsigned{kCtrlBit | kAltBit | kShiftBit});
    // The marker is enough, with no final byte needed. A < begins a mouse report and not a reply,
    // and a bare ESC [ may still become a key.
    EXPECT_TRUE(begins_reply(bytes_of("\x1b[?")));
    EXPECT_TRUE(begins_reply(bytes_of("\x1b[>4")));
    EXPECT_FALSE(begins_reply(bytes_of("\x1b[<0")));
    EXPECT_FALSE(begins_reply(bytes_of("\x1b[")));
}

// The secondary attributes that each terminal was measured to give, and TERM as it sets it.
TEST(TerminalIdentity, ComesFromTheSecondaryAttributesAndWhereTheyDoNotSayFromTerm) {
    const SecondaryAttributes none{};
    const struct {
        const char* name;
        // Whether an answer came, then the terminal's type and its version. Type 41 settles xterm
        // against any TERM, but types 0 and 1 are shared: {1, 115} is konsole, while {1, 4000}
        // needs TERM to be known as kitty.
        SecondaryAttributes attributes;
        // A name counts when it stands alone or a suffix is set off from it, as in st-256color and
        // screen.xterm-256color; stterm is not st. Plain xterm proves nothing, because other
        // terminals set it as well.
        const char* term;
        Terminal terminal;
    } cases[] = {
        {"xterm", {true, 41, 379}, "xterm", Terminal::xterm},
        {"xterm, whatever TERM says", {true, 41, 379}, "rxvt-unicode", Terminal::xterm},
        {"rxvt-unicode", {true, 85, 95}, "rxvt-unicode-256color", Terminal::rxvt},
        {"VTE", {true, 65, 7006}, "xterm-256color", Terminal::vte},
        {"konsole", {true, 1, 115}, "xterm-256color", Terminal::konsole},
        {"qterminal, on konsole's widget", {true, 0, 115}, "xterm-256color", Terminal::qtermwidget},
        {"cool-retro-term, on konsole's widget", {true, 0, 115}, "xterm", Terminal::qtermwidget},
        {"mlterm", {true, 24, 279}, "mlterm", Terminal::mlterm},
        {"screen", {true, 83, 40900}, "screen", Terminal::screen},
        {"tmux, a multiplexer that sends its own forms", {true, 84, 0}, "screen", Terminal::tmux},
        {"kitty: type 1 says nothing, TERM does", {true, 1, 4000}, "xterm-kitty", Terminal::kitty},
        {"foot", {true, 1, 11301}, "foot", Terminal::foot},
        {"alacritty", {true, 0, 1101}, "alacritty", Terminal::alacritty},
        {"st answers no secondary attributes", none, "st-256color", Terminal::st},
        {"the Linux console", none, "linux", Terminal::linux_console},
        {"Eterm answers nothing", none, "Eterm", Terminal::eterm},
        {"Eterm with a TERM of xterm", none, "xterm", Terminal::unknown},
        {"rxvt without an answer", none, "rxvt", Terminal::rxvt},
        {"screen's variants", none, "screen.xterm-256color", Terminal::screen},
        {"tmux's own TERM", none, "tmux-256color", Terminal::tmux},
        {"a TERM of xterm names no terminal", none, "xterm-256color", Terminal::unknown},
        {"a name that only begins like one", none, "stterm", Terminal::unknown},
        {"type 1 and a TERM of xterm", {true, 1, 2}, "xterm", Terminal::unknown},
        {"no TERM", none, "", Terminal::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(identify_terminal(c.attributes, c.term), c.terminal);
    }
}

TEST(TerminalIdentity, EachTerminalReadsItsOwnFamiliesOfForms) {
    const struct {
        Terminal terminal;
        // A set of bits compared as a whole, so a family too many fails like one too few. An
        // unknown terminal gets three families but not kXtermMenu, kEtermKeypad or
        // kWidgetBackspace, which give another meaning to bytes that it reads the common way, such
        // as CSI 29 ~, SS3 p and 7f.
        std::uint8_t families;
    } cases[] = {
        {Terminal::unknown, kRxvtFunctionKeys | kStEditing | kMltermKeypad},
        {Terminal::screen, kRxvtFunctionKeys | kStEditing | kMltermKeypad},
        {Terminal::xterm, kXtermMenu},
        {Terminal::rxvt, kRxvtFunctionKeys},
        {Terminal::linux_console, kRxvtFunctionKeys},
        {Terminal::eterm, kRxvtFunctionKeys | kEtermKeypad},
        {Terminal::qtermwidget, kWidgetBackspace},
        {Terminal::konsole, 0},
        {Terminal::st, kStEditing},
        {Terminal::mlterm, kMltermKeypad},
        {Terminal::vte, 0},
        {Terminal::kitty, 0},
        {Terminal::tmux, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(families_of(c.terminal), c.families) << static_cast<int>(c.terminal);
}

}  // namespace
}  // namespace quadratic::platform::posix
