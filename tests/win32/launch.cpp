// Starts a program on this process's standard handles and console, waits for it, and writes its
// exit code in full to a file: wine's own exit status keeps only the low 8 bits.
//
//   launch <status file> <program> [arguments...]
//
// The status file gets one line: the exit code, then the console input mode before and after the
// run (-1 where there is no console), all in decimal.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

long long console_mode() {
    const HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return -1;
    DWORD mode = 0;
    const bool known = GetConsoleMode(console, &mode) != 0;
    CloseHandle(console);
    return known ? static_cast<long long>(mode) : -1;
}

// The program gets inheritable copies of the standard handles.
HANDLE inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return INVALID_HANDLE_VALUE;
    }
    return copy;
}

std::string quoted(const char* argument) { return std::string("\"") + argument + "\""; }

}  // namespace

int main(int argc, char** argv) {
    const int first = 1;
    if (argc - first < 2) {
        std::fputs("usage: launch <status file> <program> [arguments...]\n", stderr);
        return 2;
    }
    const char* status_path = argv[first];
    std::string command;
    for (int i = first + 1; i < argc; ++i) {
        if (i > first + 1) command += ' ';
        command += quoted(argv[i]);
    }

    const HANDLE handles[3] = {inheritable(STD_INPUT_HANDLE), inheritable(STD_OUTPUT_HANDLE),
                               inheritable(STD_ERROR_HANDLE)};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];

    const long long mode_before = console_mode();
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "launch: cannot start %s (error %lu)\n", command.c_str(),
                     GetLastError());
        return 127;
    }
    for (const HANDLE handle : handles) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const long long mode_after = console_mode();

    std::FILE* status = std::fopen(status_path, "w");
    if (status == nullptr) {
        std::fprintf(stderr, "launch: cannot write %s\n", status_path);
        return 126;
    }
    std::fprintf(status, "%lu %lld %lld\n", static_cast<unsigned long>(code), mode_before,
                 mode_after);
    std::fclose(status);
    return static_cast<int>(code & 0xFF);
}
