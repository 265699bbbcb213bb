// The descriptors, the stream buffers and the stream prefixes over a scripted platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arith/environment.h"
#include "console/descriptor.h"
#include "console/number_scan.h"
#include "console/standard_streams.h"
#include "tests/support/bounds_paths.h"
#include "tests/support/fake_platform.h"
#include "tests/support/seed.h"
#include "tests/support/splitmix.h"
#include "tests/support/string_source.h"

namespace quadratic::console {
namespace {

using testing::fake;

// SetUp gives each test a fresh fake. A test first describes the platform (descriptor table,
// device kind, missing files) and then calls start(), which binds to what it finds; write budgets
// may change later, between writes. Files 0 and 1 are standard input and standard output.
class Streams : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_fake(); }
    // Binds the descriptors and sets up the streams with the fake's files as they are now.
    void start() {
        bind_descriptors();
        setup_standard_streams();
    }
    testing::FakeFile& out() { return fake().files[1]; }
    testing::FakeFile& in() { return fake().files[0]; }
};

// Shows how the output was cut into platform writes, one size for each, without spelling out the
// bytes.
std::vector<std::size_t> sizes(const std::vector<std::string>& writes) {
    std::vector<std::size_t> result;
    for (const std::string& w : writes) result.push_back(w.size());
    return result;
}

TEST_F(Streams, TextModeWriteTurnsLineFeedIntoCrLf) {
    start();
    // The result counts the caller's bytes, not those sent: 4 here, although 6 go out with the two
    // added carriage returns.
    EXPECT_EQ(_write(1, "a\nb\n", 4), 4);
    EXPECT_EQ(out().written(), "a\r\nb\r\n");
    EXPECT_EQ(out().writes.size(), 1u);
    EXPECT_EQ(_write(1, "", 0), 0);
    EXPECT_EQ(out().writes.size(), 1u);  // a count of 0 writes nothing
}

TEST_F(Streams, TextModeWriteGoesInPiecesOf128NeverSplittingCrLf) {
    start();
    // 127 bytes and a line feed: the CR LF does not fit behind them and starts the next piece.
    const std::string line = std::string(127, 'a') + "\n";
    // 128 bytes are taken and 129 go out, since the line feed grew into two.
    EXPECT_EQ(_write(1, line.data(), static_cast<unsigned>(line.size())), 128);
    EXPECT_EQ(sizes(out().writes), (std::vector<std::size_t>{127, 2}));
    out().writes.clear();
    const std::string feeds(300, '\n');
    EXPECT_EQ(_write(1, feeds.data(), 300), 300);
    // 300 line feeds become 600 bytes. A piece holds 64 whole pairs, so four pieces of 128 leave
    // 600 - 512 = 88 for the last.
    EXPECT_EQ(sizes(out().writes), (std::vector<std::size_t>{128, 128, 128, 128, 88}));
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "\r\n";
    EXPECT_EQ(out().written(), expected);
}

TEST_F(Streams, FailedAndPartialWritesAreReported) {
    start();
    const std::string text(200, 'a');
    out().write_budget = 130;  // the first piece goes out whole, the second only in part
    // As soon as a byte has gone out the count is returned, not the failure: 128 from the first
    // piece and 2 from the second. Below, with nothing written at all, the result is -1.
    EXPECT_EQ(_write(1, text.data(), 200), 130);
    out().write_budget = 0;
    EXPECT_EQ(_write(1, text.data(), 200), -1);
}

TEST_F(Streams, DescriptorWithoutTextModeWritesBytesAsTheyAre) {
    // A handed-down table: count 3, flags, then three 32-bit handles; standard output binary.
    fake().descriptor_table = {3, 0, 0, 0, 0x80, 0x00, 0x80, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0};
    start();
    EXPECT_EQ(fake().calls.front(), "inherited_descriptor_table");
    for (const std::string& call : fake().calls) EXPECT_NE(call.rfind("standard_handle", 0), 0u);
    EXPECT_FALSE(descriptor(1).text_mode);
    EXPECT_TRUE(descriptor(2).text_mode);
    cout << "x1="
         << "2" << endl;
    EXPECT_EQ(out().written(), "x1=2\n");
}

TEST_F(Streams, AppendDescriptorSeeksToTheEndBeforeEachWrite) {
    fake().descriptor_table = {3, 0, 0, 0, 0x80, 0xA0, 0x80, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0};
    start();
    // The flag byte of descriptor 1 is 0xA0 and that of descriptor 2 is 0x80, so the bit 0x20
    // makes the difference between seeking and not seeking.
    EXPECT_TRUE(descriptor(1).append);
    // Drops the calls made while binding, so that the log below holds the writes and their seeks
    // alone.
    fake().calls.clear();
    EXPECT_EQ(_write(1, "a\n", 2), 2);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"seek_to_end 11", "write 11"}));
    EXPECT_EQ(_write(2, "b", 1), 1);
    EXPECT_EQ(fake().calls.back(), "write 12");
    EXPECT_EQ(fake().calls.size(), 3u);  // no seek for a descriptor without the flag
}

TEST_F(Streams, DescriptorNumbersOutsideTheTableHaveNoHandleAndKeepNothing) {
    start();
    for (const int fd : {-1, 3, 1000}) {
        // The assignment must leave no trace: asking again for the same number still gives the
        // invalid handle, and the check after the loop shows that no real entry was hit instead.
        descriptor(fd).handle = testing::fake_handle(1);
        EXPECT_EQ(descriptor(fd).handle, platform::kInvalidHandle) << fd;
        EXPECT_EQ(_write(fd, "a", 1), -1) << fd;
        char byte;
        EXPECT_EQ(_read(fd, &byte, 1), -1) << fd;
    }
    EXPECT_EQ(descriptor(1).handle, testing::fake_handle(1));
    EXPECT_EQ(out().written(), "");
}

TEST_F(Streams, DescriptorTableOfTheWrongSizeIsIgnored) {
    // 18 bytes, where a count of 3 needs 4 + 3 + 3 * 4 = 19. The flags are 0 on purpose: had the
    // table been used, descriptor 1 would not be in text mode.
    fake().descriptor_table = {3, 0, 0, 0, 0x00, 0x00, 0x00, 10, 0, 0, 0, 11, 0, 0, 0, 12, 0, 0};
    start();
    EXPECT_TRUE(descriptor(1).text_mode);
    EXPECT_EQ(descriptor(1).handle, testing::fake_handle(1));
}

// read_sizes limits the platform reads one after the other; once the list is used up they are no
// longer cut. An empty string in delivered stands for a result of 0, the end of input.
struct ReadCase {
    const char* name;
    std::string input;
    std::vector<std::size_t> read_sizes;
    bool character_device;
    std::vector<std::string> delivered;  // what successive _read calls of 512 deliver
};

// googletest finds this through the argument's namespace and shows the case name in place of the
// raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class TextRead : public Streams, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TextRead, DeliversTheBytesWithoutCarriageReturnsUpToCtrlZ) {
    const ReadCase& c = GetParam();
    in().input = c.input;
    in().read_sizes = {c.read_sizes.begin(), c.read_sizes.end()};
    in().character_device = c.character_device;
    start();
    for (const std::string& expected : c.delivered) {
        char buffer[512];
        const int n = _read(0, buffer, sizeof buffer);
        // Must stop the test here, because -1 cast to size_t would ask for a string of enormous
        // length.
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRead,
    ::testing::Values(
        ReadCase{"CrLfBecomesLf", "1\r\n2\r\n", {}, false, {"1\n2\n", ""}},
        ReadCase{"CrInsideANumberVanishes", "1\r2", {}, false, {"12", ""}},
        ReadCase{"CtrlZEndsTheInputForGood",
                 "12\x1A"
                 "34",
                 {},
                 false,
                 {"12", "", ""}},
        ReadCase{"CtrlZAloneIsTheEnd",
                 "\x1A"
                 "5",
                 {},
                 false,
                 {""}},
        ReadCase{"FinalCrIsReplacedByTheNextByte", "ab\r\ncd", {3, 1}, false, {"ab\n", "cd"}},
        ReadCase{"PassOfOnlyCrsReadsAgain",
                 "\r\r\r"
                 "7",
                 {2, 1, 5},
                 false,
                 {"7"}},
        ReadCase{"OnlyCrsThenEndIsTheEnd", "\r\r", {}, false, {""}},
        ReadCase{"ShortConsoleLineOfOnlyCrsIsTheEnd",
                 "\r"
                 "\r"
                 "8",
                 {1, 1, 5},
                 true,
                 {"", "8"}},
        ReadCase{"CrBeforeCtrlZReadsNothingMore",
                 "1\r\x1A"
                 "2",
                 {3},
                 false,
                 {"1", ""}},
        ReadCase{"CtrlZAfterAFinalCrEndsTheInput",
                 "1\r\x1A"
                 "2",
                 {2, 1},
                 false,
                 {"1", ""}}),
    [](const auto& test) { return std::string(test.param.name); });

// What the first _read of 512 delivers when the handle hands `read` in one read, then "z" in one
// more (the byte after a final carriage return).
std::string first_text_read(const std::string& read) {
    testing::reset_fake();
    fake().files[0].input = read + "z";
    fake().files[0].read_sizes = {read.size(), 1};
    bind_descriptors();
    setup_standard_streams();
    char buffer[512];
    const int got = _read(0, buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(got < 0 ? 0 : got));
}

// A 0x1A or a carriage return at every place of reads of every size up to past the short reads'
// one-pass search: the bytes up to the 0x1A, or all but the carriage return (a final one
// replaced by the byte after it), are delivered; a read without either byte is kept whole.
TEST_F(Streams, EndByteAndCarriageReturnAreFoundAtEveryPlaceOfAnyRead) {
    for (std::size_t n = 1; n <= 140; ++n) {
        for (std::size_t k = 0; k <= n; ++k) {
            for (const char special : {'\x1A', '\r'}) {
                std::string read(n, 'a');
                for (std::size_t i = 0; i < n; ++i) read[i] = static_cast<char>('a' + i % 26);
                if (k < n) read[k] = special;
                std::string expected = read;
                if (k < n && special == '\x1A') expected = read.substr(0, k);
                if (k < n && special == '\r')
                    expected = k + 1 < n ? read.substr(0, k) + read.substr(k + 1)
                                         : read.substr(0, k) + "z";
                ASSERT_EQ(first_text_read(read), expected)
                    << n << " bytes, " << (special == '\r' ? "carriage return" : "0x1A") << " at "
                    << k;
            }
        }
    }
}

// Reads of nothing but carriage returns, short and long, deliver nothing and read again; one other
// byte anywhere among them is delivered (with the byte after a final carriage return).
TEST_F(Streams, ReadsOfCarriageReturnsAreFoundWhateverTheirSize) {
    for (const std::size_t n : {1, 2, 7, 8, 9, 63, 64, 65, 100, 129, 300, 511, 512}) {
        for (std::size_t k = 0; k <= n; ++k) {
            std::string read(n, '\r');
            if (k < n) read[k] = 'a';
            const std::string expected = k == n ? "z" : k + 1 == n ? "a" : "az";
            ASSERT_EQ(first_text_read(read), expected)
                << n << " carriage returns, "
                << (k < n ? "an a at " + std::to_string(k) : "nothing else");
        }
    }
}

// What one text-mode read of `read` delivers when the next read would hand "z": the bytes before
// the first 0x1A; else, with a final carriage return, the byte after it in its place (a read of
// nothing but carriage returns gives way to the next read, which delivers "z" too); carriage
// returns removed.
std::string text_read_by_the_rules(const std::string& read) {
    std::string kept = read.substr(0, read.find('\x1A'));
    if (kept.size() == read.size() && !kept.empty() && kept.back() == '\r') kept.back() = 'z';
    std::erase(kept, '\r');
    return kept;
}

// Seeded random reads of every length up to past a get area, of blanks, digits, carriage returns
// or other bytes, with one special byte at each place: each read delivers what the rules say,
// and every byte it delivers lies within the bounds that it reports.
TEST_F(Streams, ReadsOfEveryLengthKeepWhatTheRulesKeepAndBoundWhatTheyDeliver) {
    const std::uint64_t seed = testing::test_seed(0x5EED0003);
    testing::SplitMix64 random(seed);
    const char specials[] = {'\x1A', '\r', '\x1B', '\x19', '\x0C', '\x0E', '\0', '\xFF', '\n', ' '};
    // Each way that the target bounds a long read, forced in turn.
    for (const auto path : testing::bounds_paths()) {
        const testing::BoundsPathForced forced(path);
        for (std::size_t n = 1; n <= 600; ++n) {
            // Every place near either end, where the last vector overlaps the others; a random
            // sample of those between (the tests of the ranges themselves take every place).
            for (std::size_t k = 0; k <= n; k += k < 20 || k + 20 > n ? 1 : 1 + random.below(12)) {
                const std::uint32_t kind = random.below(5);
                std::string read(n, ' ');
                for (char& b : read) {
                    b = kind == 0   ? ' '
                        : kind == 1 ? static_cast<char>('0' + random.below(10))
                        : kind == 2 ? '\r'
                        : kind == 3 ? static_cast<char>(0x1B + random.below(0xE5))
                                    : static_cast<char>(random.below(256));
                }
                if (k < n) read[k] = specials[random.below(sizeof specials)];
                testing::reset_fake();
                in().input = read + "z";
                in().read_sizes = {read.size(), 1, 1};
                bind_descriptors();
                char buffer[600];
                ByteBounds bounds;
                const int got = _read(0, buffer, sizeof buffer, &bounds);
                ASSERT_GE(got, 0);
                const std::string delivered(buffer, static_cast<std::size_t>(got));
                const auto where = [&] {
                    return "seed " + std::to_string(seed) + ", path " +
                           std::to_string(static_cast<int>(path)) + ", " + std::to_string(n) +
                           " bytes of kind " + std::to_string(kind) + ", special at " +
                           std::to_string(k);
                };
                ASSERT_EQ(delivered, text_read_by_the_rules(read)) << where();
                const auto byte_order = [](char a, char b) {
                    return static_cast<std::uint8_t>(a) < static_cast<std::uint8_t>(b);
                };
                const auto [least, most] =
                    std::minmax_element(read.begin(), read.end(), byte_order);
                for (const char b : delivered) {
                    ASSERT_GE(static_cast<std::uint8_t>(b), bounds.least) << where();
                    ASSERT_LE(static_cast<std::uint8_t>(b), bounds.most) << where();
                }
                if (kByteVectors && n > 128 && static_cast<std::uint8_t>(*least) > 0x1A) {
                    // A long read without a byte at or below 0x1A is bounded on its way.
                    ASSERT_EQ(bounds.least, static_cast<std::uint8_t>(*least)) << where();
                    ASSERT_EQ(bounds.most, static_cast<std::uint8_t>(*most)) << where();
                }
            }
        }
    }
}

TEST_F(Streams, EndOfInputSeenAsksThePlatformForNothingMore) {
    in().input =
        "1\x1A"
        "2";
    start();
    char buffer[16];
    EXPECT_EQ(_read(0, buffer, 16), 1);
    fake().calls.clear();
    EXPECT_EQ(_read(0, buffer, 16), 0);
    EXPECT_TRUE(fake().calls.empty());
}

TEST_F(Streams, FailedReadFailsTheRead) {
    in().read_fails = true;
    start();
    char buffer[16];
    // A failure is -1, distinct from the 0 that means end of input.
    EXPECT_EQ(_read(0, buffer, 16), -1);
}

TEST_F(Streams, UnitBufferedCoutWritesEveryInsertionAtOnce) {
    out().character_device = true;
    start();
    cout << "x1="
         << "2" << endl;
    EXPECT_EQ(out().writes, (std::vector<std::string>{"x1=", "2", "\r\n"}));
}

TEST_F(Streams, BufferedCoutWritesOnceAtEndl) {
    start();
    cout << "x1="
         << "2";
    EXPECT_TRUE(out().writes.empty());
    cout << endl;
    EXPECT_EQ(out().writes, (std::vector<std::string>{"x1=2\r\n"}));
}

TEST_F(Streams, FullOutputAreaIsWrittenAndTheRestWaits) {
    start();
    const std::string text(600, 'z');
    // The area holds 512 bytes; filling it forces a write, and the remaining 600 - 512 = 88 stay
    // pending.
    cout << text.c_str();
    // 512 bytes, in text mode's pieces of 128.
    EXPECT_EQ(sizes(out().writes), (std::vector<std::size_t>{128, 128, 128, 128}));
    take_down_standard_streams();  // shut-down flushes what is pending
    EXPECT_EQ(sizes(out().writes), (std::vector<std::size_t>{128, 128, 128, 128, 88}));
}

TEST_F(Streams, FailedWriteMakesCoutBadAndLaterInsertionsAddNothing) {
    out().write_budget = 0;
    start();
    cout << "prompt" << endl;
    EXPECT_TRUE(cout.rdstate() & badbit);
    out().write_budget = -1;
    cout << "more" << endl;  // refused by the prefix; the flush of endl retries what was pending
    // There is one line end, not two: the line feed of the second endl was refused along with
    // "more".
    EXPECT_EQ(out().written(), "prompt\r\n");
    // A flush that succeeds does not clear the state, so the stream stays bad.
    EXPECT_TRUE(cout.rdstate() & badbit);
}

TEST_F(Streams, BytesThatWentOutAreNotWrittenTwice) {
    start();
    const std::string text = std::string(200, 'a') + "\n";
    // 128 of the 201 pending bytes leave, so the buffer must drop exactly those and keep 73: 72
    // letters and the line feed. Keeping all of them would send the first 128 twice.
    out().write_budget = 128;  // the first piece goes out, the second fails
    cout << text.c_str();
    cout.flush();
    EXPECT_TRUE(cout.rdstate() & badbit);
    out().write_budget = -1;
    take_down_standard_streams();
    EXPECT_EQ(out().written(), std::string(200, 'a') + "\r\n");
}

// A write that a failure stops part of the way through a piece: a later flush sends exactly the
// bytes that did not go out, also when the failure fell between the CR and the LF of a line end.
TEST_F(Streams, PartOfAPieceThatWentOutIsNotWrittenAgain) {
    const struct {
        long budget;
        std::string text;
    } cases[] = {
        {3, "abcdef\n"},
        {2, "a\nb\n"},
        {3, "a\nb\n"},
        {1, "\n\n"},
        {2, "\n\n"},
        {130, std::string(200, 'x') + "\n"},
        {129, std::string(127, 'y') + "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.budget << " of " << c.text.size());
        testing::reset_fake();
        start();
        out().write_budget = c.budget;
        cout << c.text.c_str();
        cout.flush();
        EXPECT_TRUE(cout.rdstate() & badbit);
        out().write_budget = -1;
        cout.flush();  // the flush of an endl runs also on a bad stream
        std::string expected;
        for (char ch : c.text) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(out().written(), expected);
    }
}

TEST_F(Streams, OwedLineFeedIsForgottenWhenTheNextWriteStartsOtherwise) {
    start();
    out().write_budget = 2;
    // The line feed counts as not written although its CR has gone, so a caller that resends the
    // rest would start with "\n".
    EXPECT_EQ(_write(1, "a\n", 2), 1);  // "a" and the CR went out
    out().write_budget = -1;
    EXPECT_EQ(_write(1, "b\n", 2), 2);
    // Were the owed LF still remembered, this line feed would go out without its CR.
    EXPECT_EQ(_write(1, "\n", 1), 1);
    EXPECT_EQ(out().written(), "a\rb\r\n\r\n");
}

TEST_F(Streams, MissingStandardOutputIsBufferedAndFailsAtTheFirstFlush) {
    out().exists = false;
    start();
    EXPECT_FALSE(cout.flags() & ios::unitbuf);
    cout << "prompt";
    // Nothing has reached the descriptor yet, so the missing file goes unnoticed until endl
    // flushes.
    EXPECT_EQ(cout.rdstate(), goodbit);
    cout << endl;
    EXPECT_EQ(cout.rdstate(), badbit);
}

TEST_F(Streams, ExtractionFlushesCoutBeforeReading) {
    in().input = "   ";
    start();
    cout << "prompt";
    // With the log emptied, its first two entries show the order inside the prefix: cout is
    // flushed before input is read, so a prompt appears before the program waits.
    fake().calls.clear();
    EXPECT_EQ(cin.ipfx(0), 0);  // only white space, then the end
    ASSERT_GE(fake().calls.size(), 2u);
    EXPECT_EQ(fake().calls[0], "write 11");
    EXPECT_EQ(fake().calls[1], "read 10");
    EXPECT_EQ(cin.rdstate(), eofbit | failbit);
}

// The width pads a text to its size once, then goes back to 0: before the text, after it (left),
// or between the prefix and the text (internal), with the fill character.
TEST_F(Streams, WidthPadsOneInsertionWhereTheFlagsSay) {
    start();
    cout.x_width = 5;
    cout << "ab"
         << "cd";
    cout.x_width = 4;
    cout << 'c';
    cout.setf(ios::left);
    cout.x_fill = '*';
    cout.x_width = 5;
    cout << "ef";
    cout.x_width = 3;
    cout << 'g';
    cout.x_flags = ios::skipws | ios::internal;
    cout.x_width = 6;
    cout.outstr("12", "-");
    cout.x_width = 1;
    cout << "long";
    cout.flush();
    EXPECT_EQ(out().written(), "   abcd   cef***g**-***12long");
}

// An insertion whose bytes cannot go out makes the stream bad at once, not only at its flush.
TEST_F(Streams, InsertionThatCannotWriteMakesCoutBad) {
    out().write_budget = 0;
    start();
    const std::string text(600, 'z');
    cout << text.c_str();
    EXPECT_TRUE(cout.rdstate() & badbit);
}

// A number that fails at the end of input sets eofbit with failbit; one that fails on a character
// sets failbit alone.
TEST_F(Streams, FailedNumberSetsEofbitOnlyAtTheEndOfInput) {
    for (const auto& [input, state] : {std::pair<const char*, int>{"-", failbit | eofbit},
                                       std::pair<const char*, int>{"-x", failbit},
                                       std::pair<const char*, int>{"", failbit | eofbit}}) {
        SCOPED_TRACE(input);
        testing::reset_fake();
        in().input = input;
        start();
        arith::Float value;
        cin >> value;
        EXPECT_EQ(cin.rdstate(), state);
    }
}

TEST_F(Streams, PrefixOfAStreamNotGoodFailsWithoutFlushingOrReading) {
    in().input = "5";
    start();
    cin.setstate(eofbit);
    cout << "pending";
    fake().calls.clear();
    EXPECT_EQ(cin.ipfx(0), 0);
    EXPECT_TRUE(fake().calls.empty());
    // The prefix adds failbit to the state it found, and "pending" stays in the buffer.
    EXPECT_EQ(cin.rdstate(), eofbit | failbit);
}

TEST_F(Streams, WhiteSpaceIsSkippedAndTheNextCharacterStays) {
    in().input = " \t\n\v\f\r42";
    start();
    EXPECT_EQ(cin.ipfx(0), 1);
    // sgetc looks without taking, so "42" is still whole for the extraction. The CR never reaches
    // the skipping, since text mode removes it.
    EXPECT_EQ(cin.rdbuf()->sgetc(), '4');
}

TEST_F(Streams, GetAreaHolds512BytesAndANumberMayStraddleTwoReads) {
    in().input = std::string(510, ' ') + "12345";
    start();
    EXPECT_EQ(cin.ipfx(0), 1);
    std::string digits;
    for (int c = cin.rdbuf()->sgetc(); c != kEndOfInput; c = cin.rdbuf()->snextc())
        digits += static_cast<char>(c);
    EXPECT_EQ(digits, "12345");
    EXPECT_EQ(fake().calls.back(), "read 10");
}

TEST_F(Streams, InsertedTextsOfEveryLengthGoOutWhole) {
    start();
    std::string expected;
    for (std::size_t n = 0; n <= 13; ++n) {
        // Each length has its own letter, so a lost or doubled text shows which length went wrong.
        // All of them come to 91 bytes, fewer than the buffer holds.
        const std::string text(n, static_cast<char>('a' + n));
        cout << text.c_str();
        expected += text;
    }
    cout.flush();
    EXPECT_EQ(out().written(), expected);
}

// The stream skips runs of white space and digits a word at a time across the 512-byte reads; what
// it extracts and where it stops must be what the scan one character at a time gives.
// Digits that change at every place, so that each step of V * 10 + digit rounds its own way.
std::string varied_digits(std::size_t n) {
    std::string text;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned product wraps by design. The digit is taken from bit 16 upwards because the
        // low bits of such a generator repeat after a few steps, and the fixed start gives the
        // same text in each run.
        x = x * 1103515245u + 12345u;
        text += static_cast<char>('0' + (x >> 16) % 10);
    }
    return text;
}

// Runs of blanks and of digits of every length across the words that the stream buffer tests
// together, at every offset in the get area: each stops at the first byte it does not take.
TEST_F(Streams, RunsStopAtTheirFirstOtherByteWhereverItFalls) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
        for (std::size_t length = 0; length <= 100; ++length) {
            const std::string lead(offset, '\n');
            for (const bool digits : {false, true}) {
                SCOPED_TRACE(std::to_string(length) + (digits ? " digits" : " blanks") + " after " +
                             std::to_string(offset) + " line feeds");
                testing::reset_fake();
                const std::string run = digits ? "0." + varied_digits(length)
                                               : lead + std::string(length, ' ');
                in().input = (digits ? lead : "") + run + "x";
                start();
                arith::_fpreset();
                if (digits) {
                    arith::Extended value{};
                    cin >> value;
                    EXPECT_EQ(cin.rdstate(), goodbit);
                } else {
                    cin.eatwhite();
                }
                EXPECT_EQ(cin.rdbuf()->sgetc(), 'x');
            }
        }
    }
}

// Seeded random runs of blanks, zeros and digits of every length up to past two get areas, after
// a random lead and over reads of random sizes, so that a run fills whole areas, the rest of an
// area, whole blocks and parts of words: each stops at its first other byte, and a number reads
// as the scan one character at a time reads it.
TEST_F(Streams, RunsOfEveryLengthOverReadsOfAnySizeStopAtTheirFirstOtherByte) {
    const std::uint64_t seed = testing::test_seed(0x5EED0004);
    testing::SplitMix64 random(seed);
    const char blank_stops[] = {'x', '!', '\x1F', '\0', '\xFF', '0'};
    const char digit_stops[] = {'x', '/', ':', '\0', '\xFF', '-', ' '};
    for (std::size_t length = 0; length <= 1200; ++length) {
        for (const int kind : {0, 1, 2}) {  // blanks, zeros then a digit, a fraction's digits
            const std::size_t lead = random.below(600);
            std::string run = kind == 0   ? std::string(length, ' ')
                              : kind == 1 ? std::string(length, '0') + "7"
                                          : "0." + varied_digits(length);
            const char stop = kind == 0 ? blank_stops[random.below(sizeof blank_stops)]
                                        : digit_stops[random.below(sizeof digit_stops)];
            const std::string where = "seed " + std::to_string(seed) + ", kind " +
                                      std::to_string(kind) + ", length " + std::to_string(length) +
                                      " after " + std::to_string(lead);
            testing::reset_fake();
            in().input = std::string(lead, '\n') + run + stop + "5";
            for (std::size_t at = 0; at < in().input.size(); at += in().read_sizes.back())
                in().read_sizes.push_back(random.below(3) == 0 ? 512 : 1 + random.below(512));
            start();
            arith::_fpreset();
            if (kind == 0) {
                cin.eatwhite();
                ASSERT_EQ(cin.rdbuf()->sgetc(), static_cast<std::uint8_t>(stop)) << where;
                continue;
            }
            testing::StringSource source(run);
            const ScannedNumber expected = scan_number(source);
            arith::Extended value{};
            cin >> value;
            ASSERT_EQ(cin.rdstate(), goodbit) << where;
            ASSERT_EQ(value.sign_exp, expected.value.sign_exp) << where;
            ASSERT_EQ(value.sig, expected.value.sig) << where;
            ASSERT_EQ(cin.rdbuf()->sgetc(), static_cast<std::uint8_t>(stop)) << where;
        }
    }
}

TEST_F(Streams, RunsOfBlanksAndDigitsReadAsOneCharacterAtATime) {
    const std::string many_digits = "1" + std::string(6000, '0');
    const std::string texts[] = {
        std::string(1500, ' ') + "7",
        std::string(509, ' ') + "\t\n " + std::string(700, ' ') + "-2.5",
        " \v\f" + std::string(37, ' ') + "\r\n" + std::string(1029, ' ') + "3e1",
        many_digits,
        "9" + std::string(5000, '9') + "e-5000",
        "1." + std::string(7000, '3') + "x",
        std::string(5000, '9') + ":" + std::string(20, '9'),
        "1." + std::string(7003, '3') + "?5" + std::string(20, '5'),
        std::string(4999, '4') + "/",
        "0.000" + std::string(4940, '0') + "123456789" + std::string(700, '8') + "e4950",
        std::string(600, '0') + "123456789012345678901234567890",
        "18446744073709551615",
        "18446744073709551616",
        "1844674407370955161.5",
        std::string(4931, '7') + "12345678" + ".5",
        "7" + varied_digits(3000),
        std::string(300, ' ') + "0." + std::string(1200, '0') + "4" + varied_digits(2500) + "e1300",
        "-" + varied_digits(40) + "." + varied_digits(5000),
        "0." + std::string(1'200'000, '0') + "7e493199",
        std::string(700'000, '0') + "3" + varied_digits(30),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40) + "... (" + std::to_string(text.size()) + " bytes)");
        testing::reset_fake();
        in().input = text + " 5";
        start();
        arith::_fpreset();
        std::size_t begin = text.find_first_not_of(" \t\n\v\f\r");
        testing::StringSource source(std::string_view(text).substr(begin));
        const ScannedNumber expected = scan_number(source);
        arith::Extended value{};
        cin >> value;
        EXPECT_EQ(cin.rdstate(), goodbit);
        EXPECT_EQ(value.sign_exp, expected.value.sign_exp);
        EXPECT_EQ(value.sig, expected.value.sig);
        EXPECT_EQ(cin.rdbuf()->sgetc(),
                  source.consumed() < text.size() - begin ? text[begin + source.consumed()] : ' ');
    }
}

}  // namespace
}  // namespace quadratic::console
