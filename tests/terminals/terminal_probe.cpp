// Asks the terminal on /dev/tty what keyboard modes are in force and where the cursor is, and
// prints one line: "kitty=<flags|none> modkeys=<value|none> cursor=<row>;<column>".  With
// "bytes <ms>" it prints instead, in hex, the bytes that arrive until <ms> have passed without one.
// With "run PIDFILE PROGRAM OUTPUT" it writes its process id to PIDFILE and becomes PROGRAM, with
// standard output and error on OUTPUT and the signals that end a process at their default action
// (a terminal may start its shell with some of them ignored).
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct RawTerminal {
    int fd = -1;
    termios saved{};
    bool ok = false;

    RawTerminal() {
        fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || tcgetattr(fd, &saved) != 0) return;
        termios raw = saved;
        cfmakeraw(&raw);
        raw.c_oflag = saved.c_oflag;
        ok = tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (ok) tcsetattr(fd, TCSANOW, &saved);
        if (fd >= 0) close(fd);
    }
};

// Appends what arrives within `ms`; false when nothing did.
bool read_within(int fd, std::string& into, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// The parameter text of the first reply "ESC [ <prefix> ... <final>", or "none".
std::string reply(const std::string& replies, const std::string& prefix, char final) {
    std::string start = "\x1b[";
    start += prefix;
    for (std::size_t at = replies.find(start); at != std::string::npos;
         at = replies.find(start, at + 1)) {
        std::size_t end = at + start.size();
        while (end < replies.size() && ((replies[end] >= '0' && replies[end] <= '9') ||
                                        replies[end] == ';'))
            ++end;
        if (end < replies.size() && replies[end] == final)
            return replies.substr(at + start.size(), end - at - start.size());
    }
    return "none";
}

int modes(int fd) {
    // The device attributes request goes last: every terminal answers it, after the others.
    const char query[] = "\x1b[?u\x1b[?4m\x1b[6n\x1b[c";
    if (write(fd, query, sizeof query - 1) != static_cast<ssize_t>(sizeof query - 1)) return 2;
    std::string replies;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (reply(replies, "?", 'c') == "none") {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_within(fd, replies, static_cast<int>(left.count()))) break;
    }
    // modifyOtherKeys at its reset value may be reported without a value: "ESC [ > 4 m".
    const std::string modkeys = reply(replies, ">4;", 'm');
    const bool reset = modkeys == "none" && reply(replies, ">4", 'm').empty();
    std::printf("kitty=%s modkeys=%s cursor=%s\n", reply(replies, "?", 'u').c_str(),
                reset ? "0" : modkeys.c_str(), reply(replies, "", 'R').c_str());
    return 0;
}

int bytes(int fd, int ms) {
    std::string got;
    if (read_within(fd, got, 10000))
        while (read_within(fd, got, ms)) {
        }
    for (std::size_t i = 0; i < got.size(); ++i)
        std::printf("%s%02x", i ? " " : "", static_cast<unsigned char>(got[i]));
    std::printf("\n");
    return 0;
}

int run(const char* pid_file, const char* program, const char* output) {
    const std::string temporary = std::string(pid_file) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return 126;
    std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
    std::fclose(f);
    if (std::rename(temporary.c_str(), pid_file) != 0) return 126;
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) return 126;
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(s, SIG_DFL);
    execl(program, program, static_cast<char*>(nullptr));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv[3], argv[4]);
    RawTerminal terminal;
    if (!terminal.ok) return 2;
    if (argc == 3 && std::strcmp(argv[1], "bytes") == 0) return bytes(terminal.fd, std::atoi(argv[2]));
    return modes(terminal.fd);
}
