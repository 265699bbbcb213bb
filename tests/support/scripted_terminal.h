// A terminal played from the master side of a pseudo-terminal: it reads what the program writes,
// answers the queries that its persona knows, keeps the keyboard modes that the program asks for
// (a kitty stack of flags, modifyOtherKeys, xterm's numLock handling and keypad mode), and types
// keys encoded as those modes send them at the moment they are typed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/pty.h"

namespace quadratic::testing {

struct Persona {
    const char* name = "";
    bool primary = true;             // answers the primary device attributes, CSI c
    bool secondary = false;          // reads private markers and answers CSI > c
    bool kitty = false;              // the keyboard protocol: answers CSI ? u, keeps the stack
    bool modify_other_keys = false;  // answers CSI ? 4 m
    bool mode_reports = false;       // answers DECRQM for 1035 and 66, as xterm does
    bool reversed = false;           // the keyboard-mode answers come in the other order
    bool drops_markers = false;      // reads CSI > c as CSI c, and answers it so
};

// The queries that a persona answers, one row per answer: the query (its private marker, its
// parameters and the bytes after them), the persona's trait that answers it, and the answer, in
// which {flags} is the kitty stack's top, {mok} modifyOtherKeys' value, {1035} and {66} the DECRQM
// state of numLock handling and the keypad mode, {primary} the primary device attributes.  The
// first row whose query matches and whose trait the persona has answers; a query with no such row
// goes unanswered.
struct Answer {
    char marker;
    const char* parameters;
    const char* tail;
    bool Persona::*trait;
    const char* reply;
};
inline constexpr Answer kAnswers[] = {
    // The secondary device attributes give the terminal's type: kitty 1, xterm 41, tmux 84.
    {'>', "", "c", &Persona::kitty, "\x1b[>1;4000;29c"},
    {'>', "", "c", &Persona::mode_reports, "\x1b[>41;379;0c"},
    {'>', "", "c", &Persona::secondary, "\x1b[>84;0;0c"},
    {'>', "", "c", &Persona::drops_markers, "{primary}"},
    {'?', "", "u", &Persona::kitty, "\x1b[?{flags}u"},
    {'?', "4", "m", &Persona::modify_other_keys, "\x1b[>4;{mok}m"},
    {'?', "1035", "$p", &Persona::mode_reports, "\x1b[?1035;{1035}$y"},
    {'?', "66", "$p", &Persona::mode_reports, "\x1b[?66;{66}$y"},
};

// How the answers travel.
struct Delivery {
    int delay_ms = 0;              // from the end of a round's queries to its answers
    int byte_gap_ms = 0;           // between the single bytes of an answer, when not 0
    int pause_after_first_ms = 0;  // between a round's first answer and the rest
    std::string garbage;  // well-formed replies nobody asked for, before each round's answers
    std::size_t long_digits = 0;  // the primary device attributes padded with this many digits
    bool hang_up_inside = false;  // the terminal goes away half-way through the first answer
};

enum class Key { q, escape, ctrl_h, keypad_7_ctrl };

class ScriptedTerminal {
public:
    using Clock = std::chrono::steady_clock;

    ScriptedTerminal(PtyChild& child, Persona persona, Delivery delivery)
        : child_(child), persona_(persona), delivery_(delivery) {}

    // Runs the terminal for `ms`, or until the child has ended.
    void run_for(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until && !hung_up_) {
            child_.collect(1);
            read_program();
            write_due();
            if (!child_.running()) {
                read_program();
                return;
            }
        }
    }
    // Runs until the child has ended or the time is up; whether it ended.
    bool run_until_end(int ms) {
        run_for(ms);
        return !child_.running();
    }

    // Types a key now, or after the answers already on their way, or inside them (after the
    // first reply of the next round).
    void type(Key key) {
        child_.send(encode(key));
        key_written_ = Clock::now();
    }
    // Types a key and, in the same write, bytes after it (a paste, or keys typed fast).
    void type_with(Key key, const std::string& after) {
        child_.send(encode(key) + after);
        key_written_ = Clock::now();
    }
    void type_inside_next_answer(Key key) { inside_key_ = key, key_inside_ = true; }
    void type_after_next_answer(Key key) { after_key_ = key, key_after_ = true; }
    Clock::time_point key_written() const { return key_written_; }

    // Whether everything typed so far has been written.
    bool idle() const { return outbox_.empty(); }
    Clock::time_point last_written() const { return last_written_; }
    Clock::time_point first_query() const { return first_query_; }
    bool queried() const { return queries_ > 0; }
    bool hung_up() const { return hung_up_; }

    // The terminal's state.
    int pushes() const { return pushes_; }
    int pops() const { return pops_; }
    int failed_pops() const { return failed_pops_; }
    std::size_t stack_depth() const { return stack_.size(); }
    int modify_other_keys() const { return modify_other_keys_; }
    bool num_lock() const { return num_lock_; }
    bool application_keypad() const { return application_keypad_; }
    // Sequences that this persona does not know (each would show or change something in a
    // terminal that misreads it), and every sequence that it got, in order.
    const std::vector<std::string>& unknown() const { return unknown_; }
    const std::vector<std::string>& sequences() const { return sequences_; }

private:
    struct Entry {
        Clock::time_point due;
        std::string bytes;
        bool is_key = false;
        Key key = Key::q;
    };

    std::string encode(Key key) const {
        const bool protocol = !stack_.empty();
        const bool modified = modify_other_keys_ == 2;
        switch (key) {
            case Key::q: return protocol ? "\x1b[113u" : "q";
            case Key::escape: return protocol ? "\x1b[27u" : "\x1b";
            case Key::ctrl_h:
                return protocol ? "\x1b[104;5u" : modified ? "\x1b[27;5;104~" : "\x08";
            case Key::keypad_7_ctrl:
                return protocol                              ? "\x1b[57406;5u"
                       : (application_keypad_ && !num_lock_) ? "\x1bO5w"
                                                             : "7";
        }
        return "";
    }

    Clock::time_point last_due() const {
        return outbox_.empty() ? Clock::now() : outbox_.back().due;
    }

    void queue_answer(const std::string& answer, Clock::time_point& at) {
        for (std::size_t i = 0; i < answer.size();) {
            const std::size_t n = delivery_.byte_gap_ms > 0 ? 1 : answer.size();
            outbox_.push_back({at, answer.substr(i, n)});
            i += n;
            if (delivery_.byte_gap_ms > 0) at += std::chrono::milliseconds(delivery_.byte_gap_ms);
        }
    }

    // A round's answers go out once its last query, the primary device attributes, has come.
    void end_round() {
        std::vector<std::string> answers = round_answers_;
        round_answers_.clear();
        if (persona_.reversed && answers.size() > 2) std::swap(answers[0], answers[1]);
        auto at = std::max(Clock::now(), last_due()) +
                  std::chrono::milliseconds(delivery_.delay_ms);
        if (!delivery_.garbage.empty()) queue_answer(delivery_.garbage, at);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (delivery_.hang_up_inside && !hang_up_queued_) {
                hang_up_queued_ = true;
                queue_answer(answers[i].substr(0, answers[i].size() / 2), at);
                outbox_.push_back({at, "\x04hangup"});
                return;
            }
            queue_answer(answers[i], at);
            if (i == 0) at += std::chrono::milliseconds(delivery_.pause_after_first_ms);
            if (i == 0 && key_inside_) {
                key_inside_ = false;
                outbox_.push_back({at, {}, true, inside_key_});
            }
        }
        if (key_after_) {
            key_after_ = false;
            outbox_.push_back({at, {}, true, after_key_});
        }
    }

    std::string primary_answer() const {
        if (delivery_.long_digits == 0) return "\x1b[?62;22c";
        return "\x1b[?" + std::string(delivery_.long_digits, '6') + "c";
    }

    void answer(const std::string& reply) { round_answers_.push_back(reply); }

    std::string fill(std::string reply) const {
        const std::pair<const char*, std::string> fields[] = {
            {"{flags}", std::to_string(stack_.empty() ? 0 : stack_.back())},
            {"{mok}", std::to_string(modify_other_keys_)},
            {"{1035}", num_lock_ ? "1" : "2"},
            {"{66}", application_keypad_ ? "1" : "2"},
            {"{primary}", primary_answer()},
        };
        for (const auto& [name, value] : fields)
            for (std::size_t at; (at = reply.find(name)) != std::string::npos;)
                reply.replace(at, std::string_view(name).size(), value);
        return reply;
    }

    // Answers a query from the table; false when the sequence is no query of it.
    bool answer_query(char marker, const std::string& parameters, const std::string& tail) {
        bool asked = false;
        for (const Answer& row : kAnswers) {
            if (row.marker != marker || parameters != row.parameters || tail != row.tail) continue;
            asked = true;
            if (!(persona_.*row.trait)) continue;
            answer(fill(row.reply));
            return true;
        }
        // A terminal without DECRQM prints its final byte (qterminal).
        if (asked && tail == "$p") unknown_.push_back("CSI ?" + parameters + tail);
        return asked;
    }

    void on_private_query(char marker, const std::string& parameters, const std::string& tail) {
        if (answer_query(marker, parameters, tail)) return;
        if (marker == '>' && tail == "u" && persona_.kitty) {
            ++pushes_;
            stack_.push_back(std::stoi(parameters.empty() ? "0" : parameters));
        } else if (marker == '<' && tail == "u" && persona_.kitty) {
            ++pops_;
            if (stack_.empty())
                ++failed_pops_;
            else
                stack_.pop_back();
        } else if (marker == '>' && tail == "m" && parameters.rfind("4", 0) == 0) {
            if (!persona_.secondary) unknown_.push_back("CSI >" + parameters + "m");
            const std::size_t semicolon = parameters.find(';');
            modify_other_keys_ =
                semicolon == std::string::npos ? 0 : std::stoi(parameters.substr(semicolon + 1));
        } else if (marker == '?' && parameters == "1035" && (tail == "h" || tail == "l")) {
            num_lock_ = tail == "h";
        } else {
            unknown_.push_back(std::string("CSI ") + marker + parameters + tail);
        }
    }

    void on_sequence(const std::string& s) {
        sequences_.push_back(s);
        if (s == "\x1b=" || s == "\x1b>") {
            application_keypad_ = s == "\x1b=";
            if (!persona_.mode_reports) unknown_.push_back(s);
            return;
        }
        if (s.size() < 3 || s[1] != '[') {
            unknown_.push_back(s);
            return;
        }
        ++queries_;
        if (queries_ == 1) first_query_ = Clock::now();
        if (s == "\x1b[c") {
            if (persona_.primary) answer(primary_answer());
            end_round();
            return;
        }
        const char marker = s[2];
        if (marker != '?' && marker != '>' && marker != '<') {
            unknown_.push_back(s);
            return;
        }
        std::size_t i = 3;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
        const bool reads_markers = persona_.secondary;
        // A terminal that does not read markers would take the rest as an ordinary sequence.
        if (!reads_markers && s != "\x1b[>c") unknown_.push_back(s);
        on_private_query(marker, s.substr(3, i - 3), s.substr(i));
    }

    void read_program() {
        const std::string& out = child_.output();
        while (parsed_ < out.size()) {
            const std::size_t esc = out.find('\x1b', parsed_);
            if (esc == std::string::npos) {
                parsed_ = out.size();
                return;
            }
            std::size_t end = esc + 1;
            if (end >= out.size()) return;
            if (out[end] == '[') {
                ++end;
                while (end < out.size() && static_cast<unsigned char>(out[end]) >= 0x20 &&
                       static_cast<unsigned char>(out[end]) <= 0x3F)
                    ++end;
                while (end < out.size() && out[end] >= 0x20 && out[end] <= 0x2F) ++end;
                if (end >= out.size()) return;
            }
            on_sequence(out.substr(esc, end + 1 - esc));
            parsed_ = end + 1;
        }
    }

    void write_due() {
        while (!outbox_.empty() && outbox_.front().due <= Clock::now()) {
            const Entry e = outbox_.front();
            outbox_.pop_front();
            if (e.bytes == "\x04hangup") {
                child_.hang_up();
                hung_up_ = true;
                return;
            }
            child_.send(e.is_key ? encode(e.key) : e.bytes);
            last_written_ = Clock::now();
            if (e.is_key) key_written_ = last_written_;
        }
    }

    PtyChild& child_;
    Persona persona_;
    Delivery delivery_;
    std::size_t parsed_ = 0;
    std::deque<Entry> outbox_;
    std::vector<std::string> round_answers_;
    bool key_inside_ = false;
    Key inside_key_ = Key::q;
    bool key_after_ = false;
    Key after_key_ = Key::q;
    Clock::time_point key_written_{};
    bool hang_up_queued_ = false;
    bool hung_up_ = false;
    int queries_ = 0;
    Clock::time_point first_query_{};
    Clock::time_point last_written_{};

    std::vector<int> stack_;
    int pushes_ = 0;
    int pops_ = 0;
    int failed_pops_ = 0;
    int modify_other_keys_ = 0;
    bool num_lock_ = true;
    bool application_keypad_ = false;
    std::vector<std::string> unknown_;
    std::vector<std::string> sequences_;
};

// What the key wait must leave the terminal's keyboard in: each push popped once and every mode
// as before.
inline void expect_keyboard_modes_back(const ScriptedTerminal& terminal) {
    EXPECT_EQ(terminal.pushes(), terminal.pops());
    EXPECT_EQ(terminal.failed_pops(), 0);
    EXPECT_EQ(terminal.stack_depth(), 0u);
    EXPECT_EQ(terminal.modify_other_keys(), 0);
    EXPECT_TRUE(terminal.num_lock());
    EXPECT_FALSE(terminal.application_keypad());
}

}  // namespace quadratic::testing
