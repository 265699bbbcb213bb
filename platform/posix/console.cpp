#include "platform/console.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/key_read.h"
#include "platform/posix/signal_guard.h"
#include "platform/posix/terminal_exchange.h"

namespace quadratic::platform {

namespace {

static_assert(sizeof(termios) <= sizeof(ConsoleMode::bytes), "the whole termios is the mode");
static_assert(alignof(termios) <= alignof(ConsoleMode));

termios termios_of(const ConsoleMode& mode) {
    termios t;
    std::memcpy(&t, mode.bytes, sizeof t);
    return t;
}

termios mode_zero(const termios& before) {
    termios raw = before;
    // Enter arrives as CR, Ctrl+S and Ctrl+Q as keys, bytes with all eight bits.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    // No line editing and no echo.  ISIG stays, for the break key Ctrl+\ alone: Ctrl+C and Ctrl+Z
    // arrive as the keys 3 and 26.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
    raw.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace

Handle console_open() {
    // Non-blocking, so that no read or write waits with the guarded signals held: every wait is a
    // poll that takes them.  The flag belongs to this open of the terminal alone.
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || fd > 2) return fd < 0 ? kInvalidHandle : fd;
    // A closed standard handle's number would make the terminal that handle: the descriptor moves
    // above them, so that a closed handle stays closed.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved < 0 ? kInvalidHandle : moved;
}

void console_close(Handle console) {
    posix::reset_key_read();
    posix::reset_exchange();
    if (console >= 0) close(static_cast<int>(console));
}

bool console_get_mode(Handle console, ConsoleMode& mode) {
    termios t;
    if (console < 0 || tcgetattr(static_cast<int>(console), &t) != 0) return false;
    mode = {};
    std::memcpy(mode.bytes, &t, sizeof t);
    return true;
}

bool console_set_raw_mode(Handle console, const ConsoleMode& saved) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    const termios before = termios_of(saved);
    // The guard is in place before the switch, so no moment in mode 0 is unguarded.
    posix::install_guard(fd, before, mode_zero(before), posix::exchange_stop_hooks());
    // A background job changes nothing on its terminal: it stops, as the system stops one, until
    // it is continued in the foreground.
    posix::wait_for_foreground(fd, SIGTTOU);
    if (!posix::set_mode_zero(fd)) {
        posix::remove_guard();
        return false;
    }
    posix::ask_keyboard_mode(fd);
    return true;
}

bool console_set_mode(Handle console, const ConsoleMode& mode) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    const bool guarded = posix::guard_installed();
    if (guarded) {
        // The answers still owed are read before the mode goes back, and the bytes typed past the
        // key that this reads are given back while the mode they were typed in is still in force:
        // they are neither echoed nor edited, and the line input takes them as it takes bytes
        // left unread (and before a signal held meanwhile can end the process).
        posix::keep_bytes_read_past();
        posix::await_owed_answers(fd);
        posix::take_waiting_bytes(fd);
        posix::give_back_bytes_read_past(fd);
    }
    const bool set = posix::set_back(fd, termios_of(mode));
    posix::decode_as(posix::KeyboardMode::standard);
    posix::remove_guard();
    return set;
}

bool console_read_event(Handle console, InputEvent& event) {
    if (console < 0) return false;
    const int fd = static_cast<int>(console);
    for (;;) {
        if (posix::take_held_key(event)) return true;
        posix::Reply reply;
        switch (posix::read_next(fd, -1, posix::answers_due(), true, event, reply)) {
            case posix::Next::key: return true;
            case posix::Next::reply: posix::note_reply(reply); break;
            case posix::Next::interrupted:
            case posix::Next::silent: break;
            case posix::Next::failed: return false;
        }
    }
}

}  // namespace quadratic::platform
