// Runs the current test executable again as a child process, with one test selected, so that a
// test can look at what only a fresh process shows: its exit code, its start-up information, a
// process without a console.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quadratic::test {

inline constexpr const char* kChildVariable = "QUADRATIC_WIN32_CHILD";

// True inside a child started by run_child; the child's tests skip themselves everywhere else.
inline bool in_child() { return GetEnvironmentVariableA(kChildVariable, nullptr, 0) != 0; }

inline std::string environment(const char* name) {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

struct ChildOptions {
    DWORD creation_flags = 0;
    std::vector<std::pair<std::string, std::string>> variables;
    std::span<const std::uint8_t> reserved;  // handed down as cbReserved2/lpReserved2
};

struct ChildResult {
    bool started = false;
    DWORD exit_code = 0;
    std::string output;  // the child's standard output and error

    // The child's one test ran and passed (a skipped test also ends with exit code 0).
    bool passed() const {
        return exit_code == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos;
    }
};

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Runs the test `suite.name` of this executable in a child process and waits for it to end.
inline ChildResult run_child(const std::string& test, const ChildOptions& options = {}) {
    ChildResult result;
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) return result;

    char log_path[MAX_PATH];
    char directory[MAX_PATH];
    if (GetTempPathA(sizeof directory, directory) == 0 ||
        GetTempFileNameA(directory, "qch", 0, log_path) == 0) {
        return result;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE log = CreateFileA(log_path, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (log == INVALID_HANDLE_VALUE) return result;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = log;
    startup.hStdError = log;
    std::vector<std::uint8_t> reserved(options.reserved.begin(), options.reserved.end());
    if (!reserved.empty()) {
        startup.cbReserved2 = static_cast<WORD>(reserved.size());
        startup.lpReserved2 = reserved.data();
    }

    SetEnvironmentVariableA(kChildVariable, "1");
    for (const auto& [name, value] : options.variables) SetEnvironmentVariableA(name.c_str(), value.c_str());
    std::string command = "\"" + std::string(self, length) + "\" --gtest_filter=" + test;
    PROCESS_INFORMATION process{};
    result.started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                    options.creation_flags, nullptr, nullptr, &startup, &process) != 0;
    SetEnvironmentVariableA(kChildVariable, nullptr);
    for (const auto& [name, value] : options.variables) SetEnvironmentVariableA(name.c_str(), nullptr);

    if (result.started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.exit_code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        SetFilePointer(log, 0, nullptr, FILE_BEGIN);
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(log, buffer, sizeof buffer, &n, nullptr) && n > 0) result.output.append(buffer, n);
    }
    CloseHandle(log);
    DeleteFileA(log_path);
    return result;
}

}  // namespace quadratic::test
