// A preload library that makes the program's system calls fail in scripted ways.  QUADRATIC_FAULTS
// holds rules separated by ';', each "call[@fd]:action[:error]":
//   call    read, write, poll, tcgetattr, tcsetattr, fstat or open (open: the terminal device
//           only)
//   fd      a descriptor number, or "tty" for the one that opening the terminal device gave;
//           poll (and ppoll) looks at its first descriptor; no fd: every descriptor
//   action  alternate  the 1st, 3rd, 5th... matching call fails
//           from=K     the K-th matching call and all after it fail
//           only=K     the K-th matching call fails
//           max=N      read and write move at most N bytes per call
//           half       read and write move half of what they are asked (at least one byte)
//   error   EINTR, EAGAIN, EIO, ENOSPC, ENOMEM, ENXIO or EBADF
// Each rule counts the calls it matches.  The library leaves everything else to the C library.
// QUADRATIC_FAULTS_REPORT names a file to which the library appends "fired N" the first time rule N
// (counted from 0) changes a call: a failure returned, or a read or write cut shorter than asked.
// A rule that does not parse is an error: the library appends "unparsable TEXT" to the report,
// writes the same to standard error and ends the process with status 125 before anything runs.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
    bool fired = false;
};

Rule rules[16];
int rule_count = 0;
int tty_fd = -100;

Call call_named(const char* name, std::size_t size) {
    static const struct {
        const char* name;
        Call call;
    } names[] = {{"read", Call::read},
                 {"write", Call::write},
                 {"poll", Call::poll},
                 {"tcgetattr", Call::tcgetattr},
                 {"tcsetattr", Call::tcsetattr},
                 {"fstat", Call::fstat},
                 {"open", Call::open}};
    for (const auto& n : names)
        if (std::strlen(n.name) == size && std::strncmp(n.name, name, size) == 0) return n.call;
    return Call::none;
}

// The error named, or 0 for a name not in the list.
int error_named(const char* name) {
    static const struct {
        const char* name;
        int error;
    } names[] = {{"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EIO", EIO},    {"ENOSPC", ENOSPC},
                 {"ENOMEM", ENOMEM}, {"ENXIO", ENXIO},   {"EBADF", EBADF}};
    for (const auto& n : names)
        if (std::strcmp(n.name, name) == 0) return n.error;
    return 0;
}

// A whole decimal number of at least `least`; false for anything else.
bool number_in(const char* text, long least, long* number) {
    if (*text < '0' || *text > '9') return false;
    long n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (n > 100000000) return false;
        n = n * 10 + (*text - '0');
    }
    if (*text != '\0' || n < least) return false;
    *number = n;
    return true;
}

// Parses one rule in place; false when it does not parse.
bool add_rule(char* text) {
    Rule rule;
    char* fields[4] = {};
    int count = 0;
    for (char* field = text; field != nullptr;) {
        if (count == 3) return false;  // a fourth field
        fields[count++] = field;
        char* colon = std::strchr(field, ':');
        if (colon != nullptr) *colon = '\0';
        field = colon != nullptr ? colon + 1 : nullptr;
    }
    if (count < 2) return false;
    char* at = std::strchr(fields[0], '@');
    rule.call = call_named(fields[0], at != nullptr ? static_cast<std::size_t>(at - fields[0])
                                                    : std::strlen(fields[0]));
    if (rule.call == Call::none) return false;
    if (at != nullptr) {
        long fd = 0;
        if (std::strcmp(at + 1, "tty") == 0)
            rule.fd = kTtyFd;
        else if (number_in(at + 1, 0, &fd) && fd < 1024)
            rule.fd = static_cast<int>(fd);
        else
            return false;
    }
    const char* action = fields[1];
    bool moves_bytes = false;  // max and half: no error field
    if (std::strcmp(action, "alternate") == 0)
        rule.action = Action::alternate;
    else if (std::strncmp(action, "from=", 5) == 0 && number_in(action + 5, 1, &rule.number))
        rule.action = Action::from;
    else if (std::strncmp(action, "only=", 5) == 0 && number_in(action + 5, 1, &rule.number))
        rule.action = Action::only;
    else if (std::strncmp(action, "max=", 4) == 0 && number_in(action + 4, 1, &rule.number))
        rule.action = Action::max, moves_bytes = true;
    else if (std::strcmp(action, "half") == 0)
        rule.action = Action::half, moves_bytes = true;
    else
        return false;
    if (moves_bytes && rule.call != Call::read && rule.call != Call::write) return false;
    if (count == 3) {
        if (moves_bytes) return false;
        rule.error = error_named(fields[2]);
        if (rule.error == 0) return false;
    }
    if (rule_count == static_cast<int>(sizeof rules / sizeof rules[0])) return false;
    rules[rule_count++] = rule;
    return true;
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Appends one line to the report, past this library's own hooks.
void report(const char* what, const char* text, std::size_t size) {
    const char* path = std::getenv("QUADRATIC_FAULTS_REPORT");
    if (path == nullptr || *path == '\0') return;
    static const auto real_open = next<int (*)(const char*, int, ...)>("open");
    static const auto real_write = next<ssize_t (*)(int, const void*, std::size_t)>("write");
    const int fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[1200];
    const std::size_t what_size = std::strlen(what);
    if (size > sizeof line - what_size - 2) size = sizeof line - what_size - 2;
    std::memcpy(line, what, what_size);
    line[what_size] = ' ';
    std::memcpy(line + what_size + 1, text, size);
    line[what_size + 1 + size] = '\n';
    (void)!real_write(fd, line, what_size + size + 2);
    close(fd);
}

void unparsable(const char* text) {
    static const auto real_write = next<ssize_t (*)(int, const void*, std::size_t)>("write");
    report("unparsable", text, std::strlen(text));
    static const char message[] = "fault library: a rule that does not parse: ";
    (void)!real_write(2, message, sizeof message - 1);
    (void)!real_write(2, text, std::strlen(text));
    (void)!real_write(2, "\n", 1);
    _exit(125);
}

void load_rules() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    const char* text = std::getenv("QUADRATIC_FAULTS");
    if (text == nullptr) return;
    static char copy[1024];
    if (std::strlen(text) >= sizeof copy) unparsable("(the rules are longer than 1023 bytes)");
    std::strcpy(copy, text);
    static char original[1024];
    for (char* rule = copy; rule != nullptr;) {
        char* semicolon = std::strchr(rule, ';');
        if (semicolon != nullptr) *semicolon = '\0';
        std::strcpy(original, rule);
        if (*rule != '\0' && !add_rule(rule)) unparsable(original);
        rule = semicolon != nullptr ? semicolon + 1 : nullptr;
    }
}

// The rules are read when the library is loaded, before the program's first call.
__attribute__((constructor)) void load_rules_at_start() { load_rules(); }

void fired(int index) {
    Rule& r = rules[index];
    if (r.fired) return;
    r.fired = true;
    char number[16];
    int size = 0;
    char digits[16];
    int n = 0;
    for (int v = index; n == 0 || v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) number[size++] = digits[--n];
    report("fired", number, static_cast<std::size_t>(size));
}

struct Decision {
    bool fail = false;
    int error = 0;
    std::size_t count = 0;
};

// Applies every rule that matches the call; the count is what a read or write may move.  A rule
// fires when it changes the call: the first rule that fails it, or, when none does, each rule that
// cuts the count shorter than the rules before it left it.
Decision decide(Call call, int fd, std::size_t count) {
    load_rules();
    Decision d;
    d.count = count;
    int failing = -1;
    int shortening[sizeof rules / sizeof rules[0]];
    int shortening_count = 0;
    for (int i = 0; i < rule_count; ++i) {
        Rule& r = rules[i];
        if (r.call != call) continue;
        if (r.fd == kTtyFd ? fd != tty_fd : r.fd != kAnyFd && r.fd != fd) continue;
        const long n = ++r.calls;
        bool fail = false;
        std::size_t allowed = d.count;
        switch (r.action) {
            case Action::alternate: fail = n % 2 == 1; break;
            case Action::from: fail = n >= r.number; break;
            case Action::only: fail = n == r.number; break;
            case Action::max:
                if (allowed > static_cast<std::size_t>(r.number))
                    allowed = static_cast<std::size_t>(r.number);
                break;
            case Action::half:
                if (allowed > 1) allowed /= 2;
                break;
        }
        if (allowed < d.count) {
            d.count = allowed;
            shortening[shortening_count++] = i;
        }
        if (fail && failing < 0) {
            failing = i;
            d.fail = true;
            d.error = r.error;
        }
    }
    if (failing >= 0) {
        fired(failing);
    } else {
        for (int k = 0; k < shortening_count; ++k) fired(shortening[k]);
    }
    return d;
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

ssize_t __read_chk(int fd, void* buffer, std::size_t count, std::size_t) {
    return read(fd, buffer, count);
}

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

int __poll_chk(pollfd* fds, nfds_t count, int timeout, std::size_t) {
    return poll(fds, count, timeout);
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    static const auto real =
        next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    const Decision d = decide(Call::poll, count > 0 ? fds[0].fd : -1, 0);
    if (d.fail) {
        errno = d.error;
        return -1;
    }
    return real(fds, count, timeout, mask);
}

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

#define QUADRATIC_FSTAT(name, type)                                \
    int name(int fd, type* st) {                                   \
        static const auto real = next<int (*)(int, type*)>(#name); \
        const Decision d = decide(Call::fstat, fd, 0);             \
        if (d.fail || real == nullptr) {                           \
            errno = d.fail ? d.error : ENOSYS;                     \
            return -1;                                             \
        }                                                          \
        return real(fd, st);                                       \
    }
QUADRATIC_FSTAT(fstat, struct stat)
QUADRATIC_FSTAT(fstat64, struct stat64)
#undef QUADRATIC_FSTAT

#define QUADRATIC_OPEN(name)                                                  \
    int name(const char* path, int flags, ...) {                              \
        static const auto real = next<int (*)(const char*, int, ...)>(#name); \
        mode_t mode = 0;                                                      \
        if (flags & (O_CREAT | O_TMPFILE)) {                                  \
            va_list arguments;                                                \
            va_start(arguments, flags);                                       \
            mode = static_cast<mode_t>(va_arg(arguments, int));               \
            va_end(arguments);                                                \
        }                                                                     \
        const bool terminal = std::strcmp(path, "/dev/tty") == 0;             \
        if (terminal) {                                                       \
            const Decision d = decide(Call::open, -1, 0);                     \
            if (d.fail) {                                                     \
                errno = d.error;                                              \
                return -1;                                                    \
            }                                                                 \
        }                                                                     \
        const int fd = real(path, flags, mode);                               \
        if (terminal) tty_fd = fd;                                            \
        return fd;                                                            \
    }
QUADRATIC_OPEN(open)
QUADRATIC_OPEN(open64)
#undef QUADRATIC_OPEN

}  // extern "C"
