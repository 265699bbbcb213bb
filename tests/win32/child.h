// Starts processes the way a launching program does, with hand-made start-up information, and
// collects what they leave: the exit code in full and the bytes of their standard output and error.
// run_child starts the current test executable again with one test selected, so that a test can
// look at what only a fresh process shows.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quadratic::testing {

inline constexpr const char* kChildVariable = "QUADRATIC_WIN32_CHILD";

// True inside a child started by run_child; the child's tests skip themselves everywhere else.
inline bool in_child() { return GetEnvironmentVariableA(kChildVariable, nullptr, 0) != 0; }

inline std::string environment(const char* name) {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

struct ProcessOptions {
    DWORD creation_flags = 0;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string input;  // the bytes on standard input
    // Handed down as cbReserved2/lpReserved2 as they stand...
    std::vector<std::uint8_t> reserved;
    // ...or a descriptor table for 0, 1 and 2 with these flag bytes and the process's own handles.
    std::optional<std::array<std::uint8_t, 3>> descriptor_flags;
};

struct ProcessResult {
    bool started = false;
    DWORD exit_code = 0;
    std::string output;
    std::string error;

    // A child's one test ran and passed (a skipped test also ends with exit code 0).
    bool passed() const {
        return exit_code == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos;
    }
};

class TemporaryFile {
public:
    TemporaryFile() {
        char directory[MAX_PATH];
        if (GetTempPathA(sizeof directory, directory) == 0 ||
            GetTempFileNameA(directory, "qch", 0, path_) == 0) {
            return;
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle_ = CreateFileA(path_, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    }
    ~TemporaryFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        DeleteFileA(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    HANDLE handle() const { return handle_; }
    void write(const std::string& bytes) {
        DWORD n = 0;
        WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    }
    std::string contents() const {
        SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
        std::string bytes;
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(handle_, buffer, sizeof buffer, &n, nullptr) && n > 0)
            bytes.append(buffer, n);
        return bytes;
    }

private:
    char path_[MAX_PATH] = {};
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A 32-bit count, one flag byte per descriptor, one 32-bit handle per descriptor.
inline std::vector<std::uint8_t> descriptor_table(const std::array<std::uint8_t, 3>& flags,
                                                  const std::array<HANDLE, 3>& handles) {
    std::vector<std::uint8_t> table(4 + 5 * 3, 0);
    table[0] = 3;
    for (std::size_t fd = 0; fd < 3; ++fd) {
        table[4 + fd] = flags[fd];
        const auto value =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handles[fd]));
        std::memcpy(&table[7 + 4 * fd], &value, 4);
    }
    return table;
}

// Starts the command with its standard handles on temporary files and waits for it to end.
inline ProcessResult run_process(std::string command, const ProcessOptions& options = {}) {
    ProcessResult result;
    TemporaryFile input, output, error;
    if (input.handle() == INVALID_HANDLE_VALUE || output.handle() == INVALID_HANDLE_VALUE ||
        error.handle() == INVALID_HANDLE_VALUE) {
        return result;
    }
    input.write(options.input);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle();
    startup.hStdOutput = output.handle();
    startup.hStdError = error.handle();
    std::vector<std::uint8_t> reserved = options.reserved;
    if (options.descriptor_flags) {
        reserved = descriptor_table(*options.descriptor_flags,
                                    {input.handle(), output.handle(), error.handle()});
    }
    if (!reserved.empty()) {
        startup.cbReserved2 = static_cast<WORD>(reserved.size());
        startup.lpReserved2 = reserved.data();
    }

    for (const auto& [name, value] : options.variables)
        SetEnvironmentVariableA(name.c_str(), value.c_str());
    PROCESS_INFORMATION process{};
    result.started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                    options.creation_flags, nullptr, nullptr, &startup,
                                    &process) != 0;
    for (const auto& [name, value] : options.variables)
        SetEnvironmentVariableA(name.c_str(), nullptr);
    if (!result.started) return result;

    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.output = output.contents();
    result.error = error.contents();
    return result;
}

// Runs the test `suite.name` of this executable in a child process; its report is in output.
inline ProcessResult run_child(const std::string& test, ProcessOptions options = {}) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) return {};
    options.variables.emplace_back(kChildVariable, "1");
    std::string command = "\"";
    command.append(self, length);
    command += "\" --gtest_filter=";
    command += test;
    ProcessResult result = run_process(command, options);
    result.output += result.error;
    return result;
}

}  // namespace quadratic::testing
