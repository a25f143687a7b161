#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::process {

// Inherit: the child shares this process's stream. Capture: standard input reads nothing;
// standard output and standard error are collected.
enum class Streams { Inherit, Capture };

struct ProgramRun {
    // Looked up on PATH when it has no slash.
    std::string program;
    std::vector<std::string> arguments;
    Streams streams = Streams::Inherit;
    // The child's working directory; none: this process's.
    std::optional<std::filesystem::path> working_directory = std::nullopt;
    // Set for the child on top of this process's environment, replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> environment = {};
    // With captured streams: past this the child and everything it started are killed and the run
    // fails with "timed out after {} ms". None: no limit.
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt;
};

struct ProgramExit {
    // Set when the program exited normally.
    std::optional<int> exit_code;
    // Set when a signal ended it.
    std::optional<int> signal;
    std::string standard_output;
    std::string standard_error;

    bool success() const { return exit_code == 0; }
};

// Starts the program and blocks until it ends. The error is the operating system's text when the
// program cannot be started.
Result<ProgramExit> run_program(const ProgramRun& run);

}  // namespace tarn::platform::process
