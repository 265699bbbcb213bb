// Runs the built program as a user would, in a session of its own without a terminal, with
// standard input from a file and standard output and error captured.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quadratic::testing {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;      // the exit status as the platform keeps it, or -1
    int signal = 0;       // the signal that ended it, or 0
    // All 32 bits of the status, where the runner reports them (a launcher under an emulator that
    // keeps only the low byte itself).
    std::optional<std::uint32_t> full_status;
};

// How the program's standard output is given to it.
enum class Output { file, closed, full_device, broken_pipe };

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The program: QUADRATIC_EXE or the native build; QUADRATIC_RUNNER, split at blanks, goes before it.
// A runner word "{status}" stands for a file in which the runner leaves the full exit status.
inline std::vector<std::string> program_command(const std::string& status_path) {
    std::vector<std::string> command;
    if (const char* runner = std::getenv("QUADRATIC_RUNNER")) {
        std::istringstream words(runner);
        for (std::string word; words >> word;) command.push_back(word == "{status}" ? status_path : word);
    }
    const char* exe = std::getenv("QUADRATIC_EXE");
#ifdef QUADRATIC_EXE_DEFAULT
    if (exe == nullptr) exe = QUADRATIC_EXE_DEFAULT;
#endif
    command.push_back(exe != nullptr ? exe : "quadratic");
    return command;
}

inline RunResult run_program(const std::string& input, Output output = Output::file,
                             const std::vector<std::string>& arguments = {},
                             bool close_error = false) {
    const TempDir dir("quadratic-e2e");
    const std::string in_path = dir.file("in"), out_path = dir.file("out"), err_path = dir.file("err");
    const std::string status_path = dir.file("status");
    std::ofstream(in_path, std::ios::binary) << input;
    std::ofstream(out_path, std::ios::binary).flush();
    std::ofstream(err_path, std::ios::binary).flush();

    int pipe_fds[2] = {-1, -1};
    if (output == Output::broken_pipe && pipe(pipe_fds) == 0) close(pipe_fds[0]);

    std::vector<std::string> command = program_command(status_path);
    for (const std::string& a : arguments) command.push_back(a);

    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: the key wait has no console
        signal(SIGPIPE, SIG_DFL);
        // Every file is opened before a standard descriptor is closed, so that none takes its place.
        const auto move_to = [](int fd, int target) {
            dup2(fd, target);
            if (fd != target) close(fd);
        };
        move_to(open(in_path.c_str(), O_RDONLY), 0);
        if (!close_error) move_to(open(err_path.c_str(), O_WRONLY), 2);
        switch (output) {
            case Output::file: move_to(open(out_path.c_str(), O_WRONLY), 1); break;
            case Output::full_device: move_to(open("/dev/full", O_WRONLY), 1); break;
            case Output::broken_pipe: move_to(pipe_fds[1], 1); break;
            case Output::closed: close(1); break;
        }
        if (close_error) close(2);
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    RunResult result;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    if (std::ifstream status(status_path); status) {
        unsigned long full = 0;
        if (status >> full) result.full_status = static_cast<std::uint32_t>(full);
    }
    return result;
}

}  // namespace quadratic::testing
