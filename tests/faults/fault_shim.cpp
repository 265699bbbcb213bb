// A preload library that makes the program's system calls fail in scripted ways.  QUADRATIC_FAULTS
// holds rules separated by ';', each "call[@fd]:action[:error]":
//   call    read, write, poll, tcgetattr, tcsetattr, fstat or open (open: the terminal device
//           only)
//   fd      a descriptor number, or "tty" for the one that opening the terminal device gave;
//           poll looks at its first descriptor; no fd: every descriptor
//   action  alternate  the 1st, 3rd, 5th... matching call fails
//           from=K     the K-th matching call and all after it fail
//           only=K     the K-th matching call fails
//           max=N      read and write move at most N bytes per call
//           half       read and write move half of what they are asked (at least one byte)
//   error   EINTR, EAGAIN, EIO, ENOSPC, ENOMEM, ENXIO or EBADF
// Each rule counts the calls it matches.  The library leaves everything else to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

enum class Call { read, write, poll, tcgetattr, tcsetattr, fstat, open, none };
enum class Action { alternate, from, only, max, half };

constexpr int kAnyFd = -1;
constexpr int kTtyFd = -2;

struct Rule {
    Call call = Call::none;
    int fd = kAnyFd;
    Action action = Action::alternate;
    long number = 0;
    int error = EIO;
    long calls = 0;
};

Rule rules[16];
int rule_count = 0;
int tty_fd = -100;

Call call_named(const char* name, std::size_t size) {
    static const struct {
        const char* name;
        Call call;
    } names[] = {{"read", Call::read},           {"write", Call::write},
                 {"poll", Call::poll},           {"tcgetattr", Call::tcgetattr},
                 {"tcsetattr", Call::tcsetattr}, {"fstat", Call::fstat},
                 {"open", Call::open}};
    for (const auto& n : names)
        if (std::strlen(n.name) == size && std::strncmp(n.name, name, size) == 0) return n.call;
    return Call::none;
}

int error_named(const char* name) {
    static const struct {
        const char* name;
        int error;
    } names[] = {{"EINTR", EINTR}, {"EAGAIN", EAGAIN}, {"EIO", EIO},     {"ENOSPC", ENOSPC},
                 {"ENOMEM", ENOMEM}, {"ENXIO", ENXIO}, {"EBADF", EBADF}};
    for (const auto& n : names)
        if (std::strcmp(n.name, name) == 0) return n.error;
    return EIO;
}

// Parses one rule in place; a rule that does not parse is left out.
void add_rule(char* text) {
    Rule rule;
    char* fields[3] = {};
    int count = 0;
    for (char* field = text; field != nullptr && count < 3;) {
        fields[count++] = field;
        char* colon = std::strchr(field, ':');
        if (colon != nullptr) *colon = '\0';
        field = colon != nullptr ? colon + 1 : nullptr;
    }
    if (count < 2) return;
    char* at = std::strchr(fields[0], '@');
    rule.call = call_named(fields[0], at != nullptr ? static_cast<std::size_t>(at - fields[0])
                                                    : std::strlen(fields[0]));
    if (rule.call == Call::none) return;
    if (at != nullptr) rule.fd = std::strcmp(at + 1, "tty") == 0 ? kTtyFd : std::atoi(at + 1);
    const char* action = fields[1];
    const char* equals = std::strchr(action, '=');
    if (equals != nullptr) rule.number = std::atol(equals + 1);
    if (std::strncmp(action, "alternate", 9) == 0) rule.action = Action::alternate;
    else if (std::strncmp(action, "from=", 5) == 0) rule.action = Action::from;
    else if (std::strncmp(action, "only=", 5) == 0) rule.action = Action::only;
    else if (std::strncmp(action, "max=", 4) == 0) rule.action = Action::max;
    else if (std::strncmp(action, "half", 4) == 0) rule.action = Action::half;
    else return;
    if (count == 3) rule.error = error_named(fields[2]);
    if (rule_count < static_cast<int>(sizeof rules / sizeof rules[0])) rules[rule_count++] = rule;
}

void load_rules() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const char* text = std::getenv("QUADRATIC_FAULTS");
    if (text == nullptr) return;
    static char copy[1024];
    std::strncpy(copy, text, sizeof copy - 1);
    for (char* rule = copy; rule != nullptr;) {
        char* semicolon = std::strchr(rule, ';');
        if (semicolon != nullptr) *semicolon = '\0';
        if (*rule != '\0') add_rule(rule);
        rule = semicolon != nullptr ? semicolon + 1 : nullptr;
    }
}

struct Decision {
    bool fail = false;
    int error = 0;
    std::size_t count = 0;
};

// Applies every rule that matches the call; the count is what a read or write may move.
Decision decide(Call call, int fd, std::size_t count) {
    load_rules();
    Decision d;
    d.count = count;
    for (int i = 0; i < rule_count; ++i) {
        Rule& r = rules[i];
        if (r.call != call) continue;
        if (r.fd == kTtyFd ? fd != tty_fd : r.fd != kAnyFd && r.fd != fd) continue;
        const long n = ++r.calls;
        bool fail = false;
        switch (r.action) {
            case Action::alternate: fail = n % 2 == 1; break;
            case Action::from: fail = n >= r.number; break;
            case Action::only: fail = n == r.number; break;
            case Action::max:
                if (r.number > 0 && d.count > static_cast<std::size_t>(r.number)) d.count = static_cast<std::size_t>(r.number);
                break;
            case Action::half:
                if (d.count > 1) d.count /= 2;
                break;
        }
        if (fail && !d.fail) {
            d.fail = true;
            d.error = r.error;
        }
    }
    return d;
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, std::size_t count) {
    static const auto real = next<ssize_t (*)(int, void*, std::size_t)>("read");
    const Decision d = decide(Call::read, fd, count);
    if (d.fail) {
        errno = d.error;
        return -1;
    }
    return real(fd, buffer, d.count);
}

ssize_t __read_chk(int fd, void* buffer, std::size_t count, std::size_t) { return read(fd, buffer, count); }

ssize_t write(int fd, const void* buffer, std::size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, std::size_t)>("write");
    const Decision d = decide(Call::write, fd, count);
    if (d.fail) {
        errno = d.error;
        return -1;
    }
    return real(fd, buffer, d.count);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    static const auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
    const Decision d = decide(Call::poll, count > 0 ? fds[0].fd : -1, 0);
    if (d.fail) {
        errno = d.error;
        return -1;
    }
    return real(fds, count, timeout);
}

int __poll_chk(pollfd* fds, nfds_t count, int timeout, std::size_t) { return poll(fds, count, timeout); }

int tcgetattr(int fd, termios* mode) {
    static const auto real = next<int (*)(int, termios*)>("tcgetattr");
    const Decision d = decide(Call::tcgetattr, fd, 0);
    if (d.fail) {
        errno = d.error;
        return -1;
    }
    return real(fd, mode);
}

int tcsetattr(int fd, int when, const termios* mode) {
    static const auto real = next<int (*)(int, int, const termios*)>("tcsetattr");
    const Decision d = decide(Call::tcsetattr, fd, 0);
    if (d.fail) {
        errno = d.error;
        return -1;
    }
    return real(fd, when, mode);
}

#define QUADRATIC_FSTAT(name, type)                                        \
    int name(int fd, type* st) {                                           \
        static const auto real = next<int (*)(int, type*)>(#name);         \
        const Decision d = decide(Call::fstat, fd, 0);                     \
        if (d.fail || real == nullptr) {                                   \
            errno = d.fail ? d.error : ENOSYS;                             \
            return -1;                                                     \
        }                                                                  \
        return real(fd, st);                                               \
    }
QUADRATIC_FSTAT(fstat, struct stat)
QUADRATIC_FSTAT(fstat64, struct stat64)
#undef QUADRATIC_FSTAT

#define QUADRATIC_OPEN(name)                                               \
    int name(const char* path, int flags, ...) {                           \
        static const auto real = next<int (*)(const char*, int, ...)>(#name); \
        mode_t mode = 0;                                                   \
        if (flags & (O_CREAT | O_TMPFILE)) {                               \
            va_list arguments;                                             \
            va_start(arguments, flags);                                    \
            mode = static_cast<mode_t>(va_arg(arguments, int));            \
            va_end(arguments);                                             \
        }                                                                  \
        const bool terminal = std::strcmp(path, "/dev/tty") == 0;          \
        if (terminal) {                                                    \
            const Decision d = decide(Call::open, -1, 0);                  \
            if (d.fail) {                                                  \
                errno = d.error;                                           \
                return -1;                                                 \
            }                                                              \
        }                                                                  \
        const int fd = real(path, flags, mode);                            \
        if (terminal) tty_fd = fd;                                         \
        return fd;                                                         \
    }
QUADRATIC_OPEN(open)
QUADRATIC_OPEN(open64)
#undef QUADRATIC_OPEN

}  // extern "C"
