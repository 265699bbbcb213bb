// The reply side of the key wait's exchange: replies told from keys by the decoder's grammar,
// what each answer allows, and xterm's keypad forms as the key table's codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/getch.h"
#include "platform/posix/key_decode.h"
#include "platform/posix/keyboard_modes.h"

namespace quadratic::platform::posix {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The text comes in as a std::string, so a literal stops at its first NUL byte. ESC and control
// bytes such as 0x03 are copied unchanged.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One input to scan_reply and what it must give. The status and the length are checked together,
// since the length says how many bytes the scan claims from the front of the input.
struct ReplyCase {
    const char* name;
    std::string bytes;
    // True means no further bytes will come. It settles an open prefix: ESC alone is need_more
    // when false and not_reply when true, and ESC [ ? 6 2 ; goes from need_more to unfinished.
    bool final;
    ReplyStatus status;
    // Bytes that belong to the reply, 0 for not_reply and need_more. In the first case ESC [ ? 6 2
    // ; 2 2 c is 9 bytes, so the q behind it stays for the key reader. A control byte that breaks
    // a reply is left out too: ESC [ ? 6 2 before 0x03 counts 5.
    std::size_t length;
};

TEST(ReplyScan, TellsRepliesFromKeysByTheKeyGrammar) {
    // 3 bytes of introducer, 200 digits and the final c make 204 bytes. The final byte is present,
    // yet the scan must give up at kMaxSequenceLength and report unfinished with that length.
    const std::string long_reply = "\x1b[?" + std::string(200, '6') + "c";
    const ReplyCase cases[] = {
        {"primary attributes", "\x1b[?62;22cq", false, ReplyStatus::reply, 9},
        {"secondary attributes", "\x1b[>41;379;0c", false, ReplyStatus::reply, 12},
        {"keyboard flags", "\x1b[?0u", false, ReplyStatus::reply, 5},
        {"modifyOtherKeys", "\x1b[>4;1m", false, ReplyStatus::reply, 7},
        {"mode report, $ an intermediate", "\x1b[?1035;1$yq", false, ReplyStatus::reply, 11},
        {"unasked reply", "\x1b[?1;2;3x", false, ReplyStatus::reply, 9},
        {"a key: Up", "\x1b[A", false, ReplyStatus::not_reply, 0},
        {"a key: kitty's q", "\x1b[113u", false, ReplyStatus::not_reply, 0},
        {"a key: Alt+Esc before a reply", "\x1b\x1b[?6c", false, ReplyStatus::not_reply, 0},
        {"a letter", "q", false, ReplyStatus::not_reply, 0},
        {"lone ESC, more may come", "\x1b", false, ReplyStatus::need_more, 0},
        {"lone ESC, nothing more", "\x1b", true, ReplyStatus::not_reply, 0},
        {"ESC [, nothing more", "\x1b[", true, ReplyStatus::not_reply, 0},
        {"reply begun", "\x1b[?62;", false, ReplyStatus::need_more, 0},
        {"reply cut short", "\x1b[?62;", true, ReplyStatus::unfinished, 6},
        {"reply broken by a control byte", "\x1b[?62\x03q", false, ReplyStatus::unfinished, 5},
        {"reply past the length bound", long_reply, false, ReplyStatus::unfinished,
         kMaxSequenceLength},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh answers for each case, so that nothing recorded by an earlier reply can affect a
        // later one.
        TerminalAnswers answers;
        const Bytes bytes = bytes_of(c.bytes);
        const ReplyScan scan = scan_reply(bytes, c.final, answers);
        EXPECT_EQ(scan.status, c.status);
        EXPECT_EQ(scan.length, c.length);
    }
}

// The answers of a kitty (type 1, version 4000) that also answered modifyOtherKeys (2) and
// xterm's DECRQM (numLock handling set, the keypad reset), and the primary attributes.
void expect_kittys_answers_with_xterms_modes(const TerminalAnswers& a) {
    EXPECT_TRUE(a.secondary_attributes);
    // Type and version are the first two numbers of ESC [ > 1 ; 4000 ; 29 c; the third number is
    // not checked.
    EXPECT_EQ(a.terminal_type, 1u);
    EXPECT_EQ(a.terminal_version, 4000u);
    // The reply was ESC [ ? 0 u. Flags of 0 still show that the terminal knows the protocol, so
    // what counts is that it answered, not the value.
    EXPECT_TRUE(a.keyboard_protocol);
    EXPECT_TRUE(a.modify_other_keys);
    EXPECT_EQ(a.modify_other_keys_value, 2u);
    // From ESC [ ? 1035 ; 1 $ y, where state 1 is set. The keypad below comes from mode 66 with
    // state 2, which is reset.
    EXPECT_EQ(a.num_lock, ModeState::set);
    EXPECT_EQ(a.keypad, ModeState::reset);
    EXPECT_TRUE(a.device_attributes);
}

TEST(ReplyScan, RecordsTheAnswersThatWereAskedFor) {
    // One object takes all six replies in turn, so a reply must add its own answer and leave those
    // recorded before it alone.
    TerminalAnswers a;
    for (const std::string reply : {"\x1b[>1;4000;29c", "\x1b[?0u", "\x1b[>4;2m", "\x1b[?1035;1$y",
                                    "\x1b[?66;2$y", "\x1b[?62;c"}) {
        const Bytes bytes = bytes_of(reply);
        // The ESC is cut from the failure text, so that printing it does not send a control
        // sequence to the terminal running the test.
        ASSERT_EQ(scan_reply(bytes, false, a).status, ReplyStatus::reply) << reply.substr(1);
    }
    expect_kittys_answers_with_xterms_modes(a);
}

// The exchange records what the decoder's replies answer, and takes the terminal's identity from
// the secondary attributes and TERM.
TEST(RecordReply, RecordsWhatEachReplyAnswersAndTheTerminalItNames) {
    const struct {
        // The last two rows hold a primary attributes reply instead, which leaves TERM as the sole
        // source of the identity.
        const char* secondary;
        // TERM can matter even when the secondary attributes are known: 1;4000;29 is kitty with
        // xterm-kitty but unknown with xterm-256color. For 1;115;0 the attributes win, giving
        // konsole although TERM says xterm-256color.
        const char* term;
        Terminal terminal;
    } cases[] = {
        {"\x1b[>41;379;0c", "xterm-256color", Terminal::xterm},
        {"\x1b[>85;95;0c", "rxvt-unicode-256color", Terminal::rxvt},
        {"\x1b[>1;115;0c", "xterm-256color", Terminal::konsole},
        {"\x1b[>1;4000;29c", "xterm-kitty", Terminal::kitty},
        {"\x1b[>1;4000;29c", "xterm-256color", Terminal::unknown},
        {"\x1b[?6c", "st-256color", Terminal::st},  // no secondary attributes
        {"\x1b[?6c", "linux", Terminal::linux_console},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.secondary + 1) + " " + c.term);
        const Bytes bytes = bytes_of(c.secondary);
        const DecodeResult r = decode(bytes, false);
        ASSERT_EQ(r.status, DecodeStatus::reply);
        TerminalAnswers a;
        record_reply(r.reply, a);
        EXPECT_EQ(terminal_of(a, c.term), c.terminal);
    }
    TerminalAnswers a;
    // The same six replies as in the scan test, then two that must change none of the checked
    // answers: one that was never asked for and one without its final byte.
    for (const std::string reply : {"\x1b[>1;4000;29c", "\x1b[?0u", "\x1b[>4;2m", "\x1b[?1035;1$y",
                                    "\x1b[?66;2$y", "\x1b[?62;c", "\x1b[?1;2;3x", "\x1b[?6"}) {
        // Here final is true, and the cut-off ESC [ ? 6 must still come out as a reply. scan_reply
        // calls such input unfinished instead.
        const DecodeResult r = decode(bytes_of(reply), true);
        ASSERT_EQ(r.status, DecodeStatus::reply) << reply.substr(1);
        record_reply(r.reply, a);
    }
    // Both routes, scan_reply and decode with record_reply, must end in the same answers, so a
    // change to one has to be matched in the other.
    expect_kittys_answers_with_xterms_modes(a);
}

// Every DECRQM state is recorded as the answer gives it; a state beyond 4 reads as unknown.
TEST(ReplyScan, RecordsEachStateOfAModeAnswer) {
    const struct {
        const char* reply;
        ModeState state;
    } kCases[] = {
        {"\x1b[?1035;0$y", ModeState::unknown},
        {"\x1b[?1035;1$y", ModeState::set},
        {"\x1b[?1035;2$y", ModeState::reset},
        {"\x1b[?1035;3$y", ModeState::permanently_set},
        {"\x1b[?1035;4$y", ModeState::permanently_reset},
        {"\x1b[?1035;5$y", ModeState::unknown},
    };
    for (const auto& c : kCases) {
        TerminalAnswers a;
        // Starting from set shows that states 0 and 5 really overwrite the field with unknown,
        // rather than leaving an earlier value in place.
        a.num_lock = ModeState::set;
        ASSERT_EQ(scan_reply(bytes_of(c.reply), false, a).status, ReplyStatus::reply)
            << c.reply + 1;
        EXPECT_EQ(a.num_lock, c.state) << c.reply + 1;
    }
}

// reply_tail judges a single byte without any other state. Parameter and intermediate bytes
// continue the reply, and a final byte such as c closes it and still belongs to it.
TEST(ReplyScan, TheRestOfADroppedReplyGoesToItsFinalByte) {
    EXPECT_EQ(reply_tail('6'), ReplyTail::goes_on);
    EXPECT_EQ(reply_tail(';'), ReplyTail::goes_on);
    EXPECT_EQ(reply_tail('$'), ReplyTail::goes_on);
    EXPECT_EQ(reply_tail('c'), ReplyTail::ends);
    // ESC and control bytes are not part of the old reply, so a new sequence or a Ctrl+C press is
    // not taken for its remainder.
    EXPECT_EQ(reply_tail(0x1B), ReplyTail::not_part);
    EXPECT_EQ(reply_tail(0x03), ReplyTail::not_part);
}

struct ModeCase {
    const char* name;
    TerminalAnswers answers;
    // How keys are to be decoded once the request is sent. It can stay standard even when
    // something is requested: with private markers but no modifyOtherKeys answer, level 2 is asked
    // for but not relied on.
    KeyboardMode decode_as;
    std::string request;
    // Undoes the request, and is empty whenever the request is. A known earlier value is put back,
    // as in ESC [ > 4 ; 1 m; without one, ESC [ > 4 m is sent with no value.
    std::string restore;
};

TEST(ChooseMode, AsksOnlyWhatTheAnswersShowTheTerminalKnows) {
    // The answer sets build on one another by copying, so a field set here also holds in those
    // derived from it.
    TerminalAnswers primary_only;
    primary_only.device_attributes = true;
    TerminalAnswers markers = primary_only;
    markers.secondary_attributes = true;
    TerminalAnswers kitty = markers;
    kitty.keyboard_protocol = true;
    // Both protocols are answered, yet the expected request is just ESC [ > 9 u: the keyboard
    // protocol takes precedence and modifyOtherKeys is left untouched.
    kitty.modify_other_keys = true;
    TerminalAnswers xterm = markers;
    xterm.modify_other_keys = true;
    xterm.modify_other_keys_value = 1;
    TerminalAnswers xterm_keypad = xterm;
    // With numLock handling set and the keypad reset, both need changing: the request adds ?1035l
    // and ESC =, and the restore adds ?1035h and ESC >.
    xterm_keypad.num_lock = ModeState::set;
    xterm_keypad.keypad = ModeState::reset;
    TerminalAnswers xterm_keypad_set = xterm;
    xterm_keypad_set.num_lock = ModeState::reset;
    xterm_keypad_set.keypad = ModeState::set;
    TerminalAnswers xterm_locked = xterm;
    // A permanent state cannot be switched off, so the keypad is not asked for either, although it
    // is reset and could change. The two modes are useful only together.
    xterm_locked.num_lock = ModeState::permanently_set;
    xterm_locked.keypad = ModeState::reset;
    const ModeCase cases[] = {
        {"nothing", {}, KeyboardMode::standard, "", ""},
        {"primary attributes only (st, Linux console)", primary_only, KeyboardMode::standard, "",
         ""},
        {"private markers read (tmux)", markers, KeyboardMode::standard, "\x1b[>4;2m", "\x1b[>4m"},
        {"keyboard protocol first", kitty, KeyboardMode::keyboard_protocol, "\x1b[>9u", "\x1b[<u"},
        {"modifyOtherKeys 1 kept", xterm, KeyboardMode::modify_other_keys, "\x1b[>4;2m",
         "\x1b[>4;1m"},
        {"xterm's keypad", xterm_keypad, KeyboardMode::modify_other_keys,
         "\x1b[>4;2m\x1b[?1035l\x1b=", "\x1b[>4;1m\x1b[?1035h\x1b>"},
        {"xterm's keypad already so", xterm_keypad_set, KeyboardMode::modify_other_keys,
         "\x1b[>4;2m", "\x1b[>4;1m"},
        {"numLock handling that cannot change", xterm_locked, KeyboardMode::modify_other_keys,
         "\x1b[>4;2m", "\x1b[>4;1m"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ModeRequest m = choose_mode(c.answers);
        EXPECT_EQ(m.decode_as, c.decode_as);
        // The text is built from pointer and size, so a wrong size fails the comparison even if
        // the characters are right.
        EXPECT_EQ(std::string(m.request, m.request_size), c.request);
        EXPECT_EQ(std::string(m.restore, m.restore_size), c.restore);
    }
}

// With numLock handling off and the application keypad on, xterm sends the keypad keys as SS3
// forms with their modifiers: each is the key table's code of that keypad key (Num Lock on).
TEST(KeypadForms, SS3KeypadKeysWithModifiersGiveTheKeyTablesCodes) {
    // The digit after ESC O is 1 plus the modifiers, with Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl,
    // 3 is Alt, and 7 is 1 + 2 + 4, Ctrl+Alt. No digit means no modifier.
    const struct {
        const char* bytes;
        int code;
    } cases[] = {
        {"\x1bOw", 0x37},    // keypad 7
        {"\x1bO5w", 0x177},  // Ctrl+keypad 7
        {"\x1bO3w", -1},     // Alt+keypad 7: no code
        {"\x1bO2w", 0x147},  // Shift+keypad 7
        {"\x1bOp", 0x30},    // keypad 0
        {"\x1bO5p", 0x192},  // Ctrl+keypad 0
        {"\x1bOj", 0x2A},    // keypad *
        {"\x1bO5j", 0x196},  // Ctrl+keypad *
        {"\x1bO3j", 0x137},  // Alt+keypad *
        {"\x1bO5k", 0x190},  // Ctrl+keypad +
        {"\x1bO3m", 0x14A},  // Alt+keypad -
        {"\x1bO5n", 0x153},  // Ctrl+keypad .
        {"\x1bO3o", 0x1A4},  // Alt+keypad /
        {"\x1bO7y", -1},     // Ctrl+Alt+keypad 9: Alt decides, and has no code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes + 1);
        const Bytes bytes = bytes_of(c.bytes);
        // These forms must read the same in both modes, since the keypad request does not depend
        // on how other keys are decoded.
        for (const KeyboardMode mode : {KeyboardMode::standard, KeyboardMode::modify_other_keys}) {
            const DecodeResult r = decode(bytes, true, {mode});
            ASSERT_EQ(r.status, DecodeStatus::key);
            // The whole form is consumed even when the key has no code. Otherwise the end of ESC O
            // 7 y would be read as typed characters.
            EXPECT_EQ(r.length, bytes.size());
            EXPECT_EQ(console::key_value(r.event), c.code);
        }
    }
}

// xterm's own modes are asked of xterm alone: a terminal that reads markers but not DECRQM
// (qterminal) would print the final "p" of each query.
TEST(ModeQuery, AsksForXtermsKeypadModesOfXtermOnly) {
    const struct {
        const char* secondary;
        std::string_view queries;
    } cases[] = {
        {"\x1b[>41;379;0c", kXtermModeQuery}, {"\x1b[>1;4000;29c", kModeQuery},  // kitty
        {"\x1b[>84;0;0c", kModeQuery},                                           // tmux
        {"\x1b[>0;115;0c", kModeQuery},                                          // qterminal
        {"\x1b[>65;7000;1c", kModeQuery},                                        // VTE
    };
    for (const auto& c : cases) {
        // The secondary attributes must be recorded before mode_query is called, because it
        // chooses the query from them. Type 41 gets the xterm query; types 0, 1, 65 and 84 get the
        // plain one.
        TerminalAnswers a;
        ASSERT_EQ(scan_reply(bytes_of(c.secondary), false, a).status, ReplyStatus::reply);
        EXPECT_EQ(mode_query(a), c.queries) << std::string(c.secondary).substr(1);
    }
}

}  // namespace
}  // namespace quadratic::platform::posix
