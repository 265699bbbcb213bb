// The signal guard of the key wait: while the terminal is in mode 0 it catches the signals that end
// or stop the process, so that the terminal is set back first (and set up again when a stopped
// process goes on in the foreground).  The guarded signals are blocked for the whole wait and taken
// only inside its waits (wait_ready), where the wait's state is whole: what a signal does is done
// there, in the ordinary flow of the program, never in the middle of a step.
#pragma once

#include <termios.h>

#include <cstddef>

namespace quadratic::platform::posix {

// How long the bytes that set the terminal back may wait for a terminal whose output is stopped
// when a signal ends or stops the process: past it the signal takes its course with the terminal's
// mode set back and the keyboard modes as they are.
inline constexpr int kSetBackWaitMs = 1000;

// Milliseconds on the monotonic clock.
long long now_ms();

// What the exchange does around a stop: before the terminal is set back (await the answers on
// their way), and after it is set up again in the foreground (ask for the keyboard modes again).
struct StopHooks {
    void (*before_stop)(int fd) = nullptr;
    void (*after_continue)(int fd) = nullptr;
};

// Installs the guard for `fd`, whose mode is `saved` and becomes `raw` (mode 0), and blocks the
// guarded signals.  Removing it gives back the dispositions and the signal mask.
void install_guard(int fd, const termios& saved, const termios& raw, StopHooks hooks);
void remove_guard();
bool guard_installed();

// Stops the process as a background job is stopped (by `signal`, SIGTTOU or SIGTTIN) until it is in
// the terminal's foreground process group; false when it is in the background and the signal is not
// guarded (ignored or held by the caller), as the system then lets it use the terminal.
bool wait_for_foreground(int fd, int signal);

// Sets mode 0 and records it; false when the mode cannot be set.
bool set_mode_zero(int fd);
// Records the keyboard modes asked for and writes the request; a signal from here on sets them
// back.
void push_keyboard_modes(int fd, const char* request, std::size_t request_size, const char* restore,
                         std::size_t restore_size);
// Writes the recorded request again (after a stop); false when nothing was asked for.
bool push_again(int fd);
// Sets back what is in force: the keyboard modes first, then `mode`.  False when the mode cannot
// be set.
bool set_back(int fd, const termios& mode);

enum class Ready { yes, timeout, interrupted, failed };
// Waits up to `ms` (no limit when negative) for `events` on `fd`; the guarded signals that come
// meanwhile are acted on, and the wait then says `interrupted`.
Ready wait_ready(int fd, short events, long long ms);

// Writes every byte, through EINTR and through EAGAIN (waited for, as a blocking write would wait,
// with the signals acted on meanwhile).
bool write_all(int fd, const char* bytes, std::size_t size);

}  // namespace quadratic::platform::posix
