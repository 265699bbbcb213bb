// The exchange with the terminal that decides the keyboard mode of the key wait: the rounds of
// queries, the answers owed, the request and the mark after which the new modes hold.
#pragma once

#include "platform/posix/key_read.h"
#include "platform/posix/signal_guard.h"

namespace quadratic::platform::posix {

// The one bound of the exchange: queries go out only within it from the first one, and answers
// are awaited only until it; a reply begun then is read to its end.
inline constexpr int kExchangeLimitMs = 1000;

// Asks the terminal, right after mode 0 is set, which keyboard modes it has and asks for the best
// one; nothing where it is not asked (no terminal type or a dumb one, the process in the
// background, keys already waiting).
void ask_keyboard_mode(int fd);

// Whether an answer is owed and on its way (the terminal answers each byte within the reply wait
// of the query or the answer before it): an ESC may be its start.
bool answers_due();
// A reply read in the wait: recorded as paid, and where it is the mark, the new modes start.
void note_reply(const Reply& reply);

// Awaits the answers still owed, within the exchange's bound, so that they do not reach whoever
// reads the terminal next.
void await_owed_answers(int fd);

// What a stop does to the exchange.
StopHooks exchange_stop_hooks();

void reset_exchange();

}  // namespace quadratic::platform::posix
