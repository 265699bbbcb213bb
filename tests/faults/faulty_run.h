// Runs the built program under the fault library, with its standard handles set up as a hostile
// parent would hand them down (tests/support/run_program.h): files, the full device, a pipe whose
// reader goes away early, and non-blocking pipes that are empty or full when the program comes to
// them.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace quadratic::testing {

// The standard handles of a run, as the fault table names them.
using In = Input;
using Out = Output;
using Err = ErrorOutput;
using Scene = Launch;

struct FaultyRun : RunResult {
    std::string report;  // what the fault library wrote to QUADRATIC_FAULTS_REPORT
};

// The value of LD_PRELOAD that loads the fault library (behind a sanitizer's runtime).
inline std::string fault_preload() {
    std::string preload = QUADRATIC_PRELOAD_FIRST;
    if (!preload.empty()) preload += ':';
    return preload + QUADRATIC_FAULT_LIBRARY;
}

// The environment of this process with the fault library preloaded, the rules set and the report
// of the rules that fired going to `report_path`.
inline std::vector<std::string> faulty_environment(const std::string& rules,
                                                   const std::string& report_path) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0 ||
            std::strncmp(*e, "QUADRATIC_FAULTS", 16) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.push_back("LD_PRELOAD=" + fault_preload());
    env.push_back("QUADRATIC_FAULTS=" + rules);
    env.push_back("QUADRATIC_FAULTS_REPORT=" + report_path);
    return env;
}

// The rules of a QUADRATIC_FAULTS text, in order.
inline std::vector<std::string> rules_of(const std::string& rules) {
    std::vector<std::string> list;
    for (std::size_t start = 0; start <= rules.size();) {
        std::size_t end = rules.find(';', start);
        if (end == std::string::npos) end = rules.size();
        if (end > start) list.push_back(rules.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

// The rules of `rules` that the report does not show firing, each as "N: rule"; and every
// "unparsable" line of the report.
inline std::vector<std::string> rules_not_met(const std::string& rules, const std::string& report) {
    std::vector<std::string> missing;
    const std::vector<std::string> list = rules_of(rules);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (report.find("fired " + std::to_string(i) + "\n") == std::string::npos)
            missing.push_back(std::to_string(i) + ": " + list[i]);
    for (std::size_t at = report.find("unparsable "); at != std::string::npos;
         at = report.find("unparsable ", at + 1))
        missing.push_back(report.substr(at, report.find('\n', at) - at));
    return missing;
}

// The run of `scene` with the fault library's rules: a run that takes more than 20 s is killed.
inline FaultyRun run_with_faults(const std::string& input, const std::string& rules,
                                 const Scene& scene = {}) {
    const TempDir dir("quadratic-faults");
    const std::string report_path = dir.file("report");
    Launch launch = scene;
    launch.environment = faulty_environment(rules, report_path);
    launch.give_up = std::chrono::seconds(20);
    FaultyRun result;
    static_cast<RunResult&>(result) = run(input, launch);
    result.report = read_file(report_path);
    return result;
}

}  // namespace quadratic::testing
