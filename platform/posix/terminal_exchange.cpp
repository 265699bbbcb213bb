#include "platform/posix/terminal_exchange.h"

#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "platform/posix/keyboard_modes.h"

namespace quadratic::platform::posix {

namespace {

struct Exchange {
    int owed = 0;                 // device attributes asked for whose answer has not come
    bool marking = false;         // the next primary answer marks where the new modes start
    bool answering = false;       // the terminal has answered something
    bool round_answered = false;  // the primary answer of the present round has come
    long long started_ms = 0;     // the first query, from which the exchange's bound runs
    long long heard_ms = 0;       // the last query or answer
    KeyboardMode pushed = KeyboardMode::standard;  // the mode that the request gives
};
constinit Exchange exchange;

long long deadline_ms() { return exchange.started_ms + kExchangeLimitMs; }

long long min_ms(long long a, long long b) { return a < b ? a : b; }

bool send_queries(int fd, std::string_view queries, int answers) {
    if (!write_all(fd, queries.data(), queries.size())) return false;
    exchange.owed += answers;
    exchange.round_answered = false;
    exchange.heard_ms = now_ms();
    return true;
}

std::string_view terminal_type() {
    const char* type = std::getenv("TERM");
    return type != nullptr ? type : "";
}

// Where the terminal is not asked at all: a terminal type that reads no escape sequences, a
// process in the background (the terminal is the shell's), or keys already typed, which are
// read as the terminal sends them in its own modes without a query before them.
bool may_ask(int fd) {
    const std::string_view type = terminal_type();
    if (type.empty() || type == "dumb") return false;
    if (tcgetpgrp(fd) != getpgrp()) return false;
    return wait_ready(fd, POLLIN, 0) == Ready::timeout;
}

enum class RoundEnd { answered, key, silent, failed };

// One round: the queries, which end with the primary device attributes, then what comes, until
// that answer has come, the terminal has been silent for the reply wait, or the exchange's bound
// has passed.  A key that comes meanwhile is held for the wait and ends the exchange.
RoundEnd run_round(int fd, std::string_view queries, int answers_asked, TerminalAnswers& answers) {
    if (!send_queries(fd, queries, answers_asked)) return RoundEnd::failed;
    for (;;) {
        if (exchange.round_answered) return RoundEnd::answered;
        if (key_held()) return RoundEnd::key;
        const long long until = min_ms(exchange.heard_ms + kReplyWaitMs, deadline_ms());
        InputEvent event;
        Reply reply;
        switch (read_next(fd, until, answers_due(), false, event, reply)) {
            case Next::key: hold_key(event); return RoundEnd::key;
            case Next::reply:
                record_reply(reply, answers);
                note_reply(reply);
                break;
            case Next::interrupted: break;
            case Next::silent: return RoundEnd::silent;
            case Next::failed: return RoundEnd::failed;
        }
    }
}

// The request, then the primary device attributes once more: bytes before its answer were sent
// in the old modes, bytes after it in the new ones.
void request_mode(int fd, const ModeRequest& request, TerminalAnswers& answers) {
    push_keyboard_modes(fd, request.request, request.request_size, request.restore,
                        request.restore_size);
    exchange.pushed = request.decode_as;
    exchange.marking = true;
    run_round(fd, kModeMark, 1, answers);
    // Unanswered, the new modes count from here.
    if (exchange.marking) {
        exchange.marking = false;
        decode_as(exchange.pushed);
    }
}

bool in_time() { return now_ms() < deadline_ms() && !key_held(); }

void before_stop(int fd) {
    await_owed_answers(fd);
    exchange.owed = 0;
    exchange.marking = false;
    // What is typed from now on is in the terminal's own modes, until the mark after a new push.
    decode_as(KeyboardMode::standard);
}

void after_continue(int fd) {
    if (!push_again(fd)) return;
    exchange.started_ms = now_ms();
    exchange.marking = true;
    send_queries(fd, kModeMark, 1);
}

}  // namespace

void ask_keyboard_mode(int fd) {
    reset_exchange();
    exchange.started_ms = now_ms();
    TerminalAnswers answers;
    decode_from(terminal_of(answers, terminal_type()));
    if (!may_ask(fd)) return;
    // First what every terminal reads harmlessly; then, only of a terminal that reads private
    // markers (it answered the secondary device attributes), which keyboard modes it has.
    const RoundEnd first = run_round(fd, kMarkerQuery, 2, answers);
    // The terminal's identity, from its secondary attributes where it gave them.
    decode_from(terminal_of(answers, terminal_type()));
    if (first != RoundEnd::answered) return;
    if (!answers.secondary_attributes || exchange.owed != 0 || !in_time()) return;
    if (run_round(fd, mode_query(answers), 1, answers) != RoundEnd::answered || !in_time()) return;
    const ModeRequest request = choose_mode(answers);
    if (request.request_size > 0) request_mode(fd, request, answers);
}

bool answers_due() { return exchange.owed > 0 && now_ms() < exchange.heard_ms + kReplyWaitMs; }

void note_reply(const Reply& reply) {
    exchange.answering = true;
    exchange.heard_ms = now_ms();
    if (reply.answer != Answer::primary_attributes && reply.answer != Answer::secondary_attributes)
        return;
    if (exchange.owed > 0) --exchange.owed;
    if (reply.answer != Answer::primary_attributes) return;
    exchange.round_answered = true;
    if (exchange.marking && exchange.owed == 0) {
        exchange.marking = false;
        decode_as(exchange.pushed);
    }
}

void await_owed_answers(int fd) {
    while (exchange.owed > 0 || sequence_begun()) {
        // A terminal that has answered sends the rest as fast; one that has not may yet answer
        // up to the bound.
        const long long until = exchange.answering
                                    ? min_ms(deadline_ms(), exchange.heard_ms + kReplyWaitMs)
                                    : deadline_ms();
        InputEvent event;
        Reply reply;
        const Next next =
            read_next(fd, exchange.owed > 0 ? until : now_ms(), true, false, event, reply);
        if (next == Next::reply) note_reply(reply);
        if (next == Next::key && !key_held()) hold_key(event);
        if (next == Next::silent || next == Next::failed) return;
    }
}

StopHooks exchange_stop_hooks() { return {before_stop, after_continue}; }

void reset_exchange() {
    exchange = {};
    decode_as(KeyboardMode::standard);
}

}  // namespace quadratic::platform::posix
