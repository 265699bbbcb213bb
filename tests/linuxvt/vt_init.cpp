// The first process of a small Linux system booted in QEMU for the console key runs: it serves
// commands read from the first serial port, one per line, and answers each with one line there.
//   run N      the key probe on tty1 (its controlling terminal), Num Lock set to N (0 or 1), the
//              coefficients from a pipe, the dialogue on the screen; "ready" once the probe is
//              blocked in the key wait's read, then "done STATUS CODES TERMIOS_BEFORE
//              TERMIOS_AFTER KEYBOARD_BEFORE KEYBOARD_AFTER SCREEN_HASH" when it has ended
//   measure N  tty1 in raw mode, Num Lock N: "ready", then "bytes HEX STATE" with the bytes of the
//              next key (until 150 ms pass without one) and the console's shift state at the first
//   ahead N    as run, but "ready" comes first and the probe starts 600 ms later: the key is
//              typed (and let go) ahead of the key wait
//   kill N     as run, but the probe is ended by SIGKILL once it is in the key wait
//   screen     "screen HEX": /dev/vcs1, the characters of tty1's screen
//   off        powers the machine off
// Only the C library: it is linked statically and is all the system there is, with the probe.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

int serial = -1;

void say(const char* text) {
    std::size_t size = std::strlen(text);
    while (size > 0) {
        const ssize_t n = write(serial, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Appends the bytes as hexadecimal to `out`, which has room for 2 * size + 1 more.
void hex(const void* bytes, std::size_t size, char* out) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) std::sprintf(out + 2 * i, "%02x", b[i]);
    out[2 * size] = '\0';
}

bool read_line(char* line, std::size_t room) {
    std::size_t size = 0;
    for (;;) {
        char c;
        const ssize_t n = read(serial, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\r') continue;
        if (c == '\n') break;
        if (size + 1 < room) line[size++] = c;
    }
    line[size] = '\0';
    return true;
}

// The termios fields that a program may change, as hexadecimal (the speeds and c_line too).
void termios_hex(int fd, char* out) {
    termios t{};
    tcgetattr(fd, &t);
    hex(&t, sizeof t, out);
}

void keyboard_hex(int fd, char* out) {
    int mode = -1;
    ioctl(fd, KDGKBMODE, &mode);
    char meta = 0;
    ioctl(fd, KDGKBMETA, &meta);
    std::sprintf(out, "%d/%d", mode, meta);
}

void set_num_lock(int fd, bool on) {
    char flags = 0;
    ioctl(fd, KDGKBLED, &flags);
    flags = static_cast<char>(on ? flags | LED_NUM : flags & ~LED_NUM);
    ioctl(fd, KDSKBLED, flags);
}

std::uint64_t screen_hash() {
    const int fd = open("/dev/vcs1", O_RDONLY);
    std::uint64_t h = 1469598103934665603ull;
    unsigned char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < n; ++i) h = (h ^ buffer[i]) * 1099511628211ull;
    close(fd);
    return h;
}

void clear_screen(int tty) {
    const char clear[] = "\033[H\033[2J";
    write(tty, clear, sizeof clear - 1);
}

// Whether the process is blocked in the key wait: in a read of a descriptor other than standard
// input, or in a ppoll (x86_64's call 271) without a time limit, as the key wait waits for a key.
bool blocked_in_key_read(pid_t pid) {
    char path[64];
    std::sprintf(path, "/proc/%d/syscall", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    char text[128] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long call = -1;
    unsigned long descriptors = 0, count = 0, limit = 1;
    if (n <= 4 || std::sscanf(text, "%ld %lx %lx %lx", &call, &descriptors, &count, &limit) < 4)
        return false;
    if (call == 271) return limit == 0;
    return std::strncmp(text, "0 0x", 4) == 0 && std::strncmp(text, "0 0x0 ", 6) != 0;
}

void start_probe(int input) {
    setsid();
    const int tty = open("/dev/tty1", O_RDWR);
    if (tty < 0) _exit(120);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(input, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    close(input);
    close(tty);
    execl("/probe", "probe", "/codes", static_cast<char*>(nullptr));
    _exit(121);
}

enum class Run { key, ahead, kill };

void run(Run how, bool num_lock) {
    // Each run's end hangs up the terminal of its session: the descriptor is opened afresh.
    int tty = open("/dev/tty1", O_RDWR | O_NOCTTY);
    char before[256], after[256], kb_before[32], kb_after[32];
    set_num_lock(tty, num_lock);
    clear_screen(tty);
    tcdrain(tty);
    // A key of the run before that came after its end (a q typed for a key that took long) is
    // no key of this run.
    tcflush(tty, TCIFLUSH);
    termios_hex(tty, before);
    keyboard_hex(tty, kb_before);
    unlink("/codes");
    if (how == Run::ahead) {
        // The key is typed now, and let go, before the probe starts.
        say("ready\n");
        usleep(600000);
    }
    int coefficients[2];
    if (pipe(coefficients) != 0) return say("done error pipe\n");
    const pid_t pid = fork();
    if (pid == 0) {
        close(coefficients[1]);
        start_probe(coefficients[0]);
    }
    close(coefficients[0]);
    write(coefficients[1], "1 -3 2\n", 7);
    close(coefficients[1]);
    // Blocked in the key wait's read: the exchange with the console is over.  A key typed ahead
    // may end the probe before.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 2000 && !ended && !blocked_in_key_read(pid); ++i) {
        usleep(5000);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    usleep(20000);
    if (how == Run::key) say("ready\n");
    if (how == Run::kill) kill(pid, SIGKILL);
    while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The end of the probe's session hung up the descriptor: the state is read through a new one.
    close(tty);
    tty = open("/dev/tty1", O_RDWR | O_NOCTTY);
    termios_hex(tty, after);
    keyboard_hex(tty, kb_after);
    char codes[64] = "-";
    if (FILE* f = std::fopen("/codes", "r")) {
        if (!std::fgets(codes, sizeof codes, f)) std::strcpy(codes, "-");
        std::fclose(f);
        codes[std::strcspn(codes, "\n")] = '\0';
        for (char* c = codes; *c; ++c)
            if (*c == ' ') *c = ',';
    }
    char line[1024];
    std::snprintf(line, sizeof line, "done %d %s %s %s %s %s %016llx\n",
                  WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status), codes, before,
                  after, kb_before, kb_after, static_cast<unsigned long long>(screen_hash()));
    say(line);
    close(tty);
}

void measure(bool num_lock) {
    const int tty = open("/dev/tty1", O_RDWR | O_NOCTTY);
    set_num_lock(tty, num_lock);
    termios saved{};
    tcgetattr(tty, &saved);
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(tty, TCSAFLUSH, &raw);
    say("ready\n");
    unsigned char bytes[256];
    std::size_t size = 0;
    int state = -1;
    pollfd p{tty, POLLIN, 0};
    int wait_ms = 3000;
    while (size < sizeof bytes && poll(&p, 1, wait_ms) > 0) {
        const ssize_t n = read(tty, bytes + size, sizeof bytes - size);
        if (n <= 0) break;
        if (size == 0) {
            char arg[1] = {TIOCL_GETSHIFTSTATE};
            state = ioctl(tty, TIOCLINUX, arg) == 0 ? arg[0] : -2;
        }
        size += static_cast<std::size_t>(n);
        wait_ms = 150;
    }
    tcsetattr(tty, TCSANOW, &saved);
    char line[600];
    char text[513] = "-";
    if (size > 0) hex(bytes, size, text);
    std::snprintf(line, sizeof line, "bytes %s %d\n", text, state);
    say(line);
    close(tty);
}

void screen() {
    const int fd = open("/dev/vcs1", O_RDONLY);
    unsigned char buffer[4096];
    const ssize_t n = fd < 0 ? -1 : read(fd, buffer, sizeof buffer);
    if (fd >= 0) close(fd);
    static char line[2 * sizeof buffer + 16];
    std::strcpy(line, "screen ");
    hex(buffer, n > 0 ? static_cast<std::size_t>(n) : 0, line + 7);
    std::strcat(line, "\n");
    say(line);
}

}  // namespace

int main() {
    mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    mount("proc", "/proc", "proc", 0, nullptr);
    serial = open("/dev/ttyS0", O_RDWR | O_NOCTTY);
    termios s{};
    tcgetattr(serial, &s);
    cfmakeraw(&s);
    tcsetattr(serial, TCSANOW, &s);
    say(access("/dev/tty1", R_OK | W_OK) != 0 ? "init no tty1\n" : "init ready\n");
    char line[128];
    while (read_line(line, sizeof line)) {
        if (std::strncmp(line, "run ", 4) == 0) {
            run(Run::key, line[4] == '1');
        } else if (std::strncmp(line, "ahead ", 6) == 0) {
            run(Run::ahead, line[6] == '1');
        } else if (std::strncmp(line, "kill ", 5) == 0) {
            run(Run::kill, line[5] == '1');
        } else if (std::strncmp(line, "measure ", 8) == 0) {
            measure(line[8] == '1');
        } else if (std::strcmp(line, "screen") == 0) {
            screen();
        } else if (std::strcmp(line, "off") == 0) {
            break;
        } else {
            say("unknown\n");
        }
    }
    sync();
    reboot(RB_POWER_OFF);
    return 0;
}
