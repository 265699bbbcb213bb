// Asks the terminal on /dev/tty where the cursor is and, with "modes" and "sgr", what keyboard
// modes are in force and the rendition (DECRQSS), and prints one line: "kitty=<flags|none>
// modkeys=<value|none> sgr=<rendition|none> cursor=<row>;<column>" ("none" for what was not asked
// or not answered).  With
// "bytes <ms>" it prints instead, in hex, the bytes that arrive until <ms> have passed without one.
// With "keys DIR COUNT" it measures COUNT keys under the keyboard mode that the key wait would ask
// for: in raw mode it asks the key wait's questions, in its rounds, and makes the same request,
// writes the mode's name to DIR/mode, and then for each key N creates DIR/N.ready, takes the bytes
// that arrive (until kQuietMs pass without one, or kFirstByteMs without any) and writes them in hex
// to DIR/N.hex ("-" for none); at the end it sets the mode back. With "standin" it stands in for
// the program run with "1 -3 2": it writes the same dialogue (with CR LF line ends) to standard
// output, reads a line from standard input, and reads one key from /dev/tty in raw mode with no
// query or request of any kind, then exits 113. With "run PIDFILE OUTPUT PROGRAM [ARGUMENT...]" it
// writes its process id to PIDFILE and becomes PROGRAM, with standard output and error on OUTPUT
// and the signals that end a process at their default action (a terminal may start its shell with
// some of them ignored).
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/keyboard_modes.h"

namespace {

namespace posix = quadratic::platform::posix;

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
        while (end < replies.size() &&
               ((replies[end] >= '0' && replies[end] <= '9') || replies[end] == ';'))
            ++end;
        if (end < replies.size() && replies[end] == final)
            return replies.substr(at + start.size(), end - at - start.size());
    }
    return "none";
}

// The rendition in a DECRQSS reply "ESC P 1 $ r <rendition> m ESC \\", or "none".
std::string rendition(const std::string& replies) {
    const std::string start = "\x1bP1$r";
    const std::size_t at = replies.find(start);
    if (at == std::string::npos) return "none";
    const std::size_t end = replies.find("\x1b\\", at);
    if (end == std::string::npos) return "none";
    return replies.substr(at + start.size(), end - at - start.size());
}

int modes(int fd, bool modes_too, bool rendition_too) {
    // The cursor first, before a terminal that takes a query for something else can move it; the
    // device attributes request last: every terminal answers it, after the others.  The keyboard
    // modes' queries have a private marker, which some terminals drop (st reads ESC [ ? u as
    // "restore the cursor"), and the rendition request is a DCS string, which some print: each is
    // asked only of the terminals that answer it.  The cursor alone needs no closing request
    // (Eterm answers no device attributes request).
    std::string query = "\x1b[6n";
    if (modes_too) query += "\x1b[?u\x1b[?4m";
    if (rendition_too) query += "\x1bP$qm\x1b\\";
    const bool cursor_only = !modes_too && !rendition_too;
    if (!cursor_only) query += "\x1b[c";
    if (write(fd, query.data(), query.size()) != static_cast<ssize_t>(query.size())) return 2;
    std::string replies;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cursor_only ? reply(replies, "", 'R') == "none" : reply(replies, "?", 'c') == "none") {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_within(fd, replies, static_cast<int>(left.count()))) break;
    }
    // modifyOtherKeys at its reset value may be reported without a value: "ESC [ > 4 m".
    const std::string modkeys = reply(replies, ">4;", 'm');
    const bool reset = modkeys == "none" && reply(replies, ">4", 'm').empty();
    std::printf("kitty=%s modkeys=%s sgr=%s cursor=%s\n", reply(replies, "?", 'u').c_str(),
                reset ? "0" : modkeys.c_str(), rendition(replies).c_str(),
                reply(replies, "", 'R').c_str());
    return 0;
}

const char* mode_name(posix::KeyboardMode mode) {
    switch (mode) {
        case posix::KeyboardMode::standard: return "standard";
        case posix::KeyboardMode::modify_other_keys: return "modify_other_keys";
        case posix::KeyboardMode::keyboard_protocol: return "keyboard_protocol";
    }
    return "standard";
}

bool write_file(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return false;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string hex_of(const std::string& bytes) {
    if (bytes.empty()) return "-";
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%s%02x", i ? " " : "",
                      static_cast<unsigned char>(bytes[i]));
        text += byte;
    }
    return text;
}

constexpr int kFirstByteMs = 600;
constexpr int kQuietMs = 120;

// One round of the key wait's exchange: the queries, then the answers up to the device
// attributes, which end it.
bool ask(int fd, std::string_view queries, posix::TerminalAnswers& answers) {
    if (write(fd, queries.data(), queries.size()) != static_cast<ssize_t>(queries.size()))
        return false;
    answers.device_attributes = false;
    std::string replies;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(posix::kRoundLimitMs);
    while (!answers.device_attributes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::min<long long>(left.count(), posix::kReplyWaitMs));
        if (wait <= 0 || !read_within(fd, replies, wait)) break;
        while (!replies.empty()) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(replies.data());
            const posix::ReplyScan scan = posix::scan_reply({data, replies.size()}, false, answers);
            if (scan.status == posix::ReplyStatus::need_more) break;
            // Anything else that came is no key of this measurement: it is dropped.
            replies.erase(0, scan.status == posix::ReplyStatus::not_reply ? 1 : scan.length);
        }
    }
    return answers.device_attributes;
}

int keys(int fd, const std::string& dir, int count) {
    posix::TerminalAnswers answers;
    // The second round goes only to a terminal that reads private markers.
    if (ask(fd, posix::kMarkerQuery, answers) && answers.secondary_attributes)
        ask(fd, posix::kModeQuery, answers);
    const posix::ModeRequest request = posix::choose_mode(answers);
    if (request.request_size > 0 && write(fd, request.request, request.request_size) < 0) return 2;
    if (!write_file(dir + "/mode", std::string(mode_name(request.decode_as)) + "\n")) return 2;
    for (int key = 1; key <= count; ++key) {
        const std::string name = dir + "/" + std::to_string(key);
        if (!write_file(name + ".ready", "")) break;
        std::string got;
        if (read_within(fd, got, kFirstByteMs))
            while (read_within(fd, got, kQuietMs)) {
            }
        if (!write_file(name + ".hex", hex_of(got) + "\n")) break;
    }
    if (request.restore_size > 0 && write(fd, request.restore, request.restore_size) < 0) return 2;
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

int standin() {
    const auto say = [](const char* text) {
        return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    };
    if (!say("vvedite glavniy kooficent, credniy kooficent i svobodniy chlen\r\n")) return 2;
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 2;
    if (!say("x1=2\r\nx2=1\r\nThe author of this programm is Vorsald Imta\r\n"
             "To exit press any key\r\n"))
        return 2;
    RawTerminal terminal;
    if (!terminal.ok) return 2;
    char key[64];
    if (read(terminal.fd, key, sizeof key) <= 0) return 2;
    return 113;
}

int run(const char* pid_file, const char* output, char** program) {
    const std::string temporary = std::string(pid_file) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return 126;
    std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
    std::fclose(f);
    if (std::rename(temporary.c_str(), pid_file) != 0) return 126;
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) return 126;
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(s, SIG_DFL);
    execv(program[0], program);
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv[3], argv + 4);
    if (argc == 2 && std::strcmp(argv[1], "standin") == 0) return standin();
    RawTerminal terminal;
    if (!terminal.ok) return 2;
    if (argc == 3 && std::strcmp(argv[1], "bytes") == 0)
        return bytes(terminal.fd, std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "keys") == 0)
        return keys(terminal.fd, argv[2], std::atoi(argv[3]));
    bool modes_too = false, rendition_too = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "modes") == 0)
            modes_too = true;
        else if (std::strcmp(argv[i], "sgr") == 0)
            rendition_too = true;
        else
            return 2;
    }
    return modes(terminal.fd, modes_too, rendition_too);
}
