#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn::app_log::test_support {

std::string read_file(const std::filesystem::path& path);
// The file's lines without their line feeds.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Variables to set, or to remove when the value is nullopt.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildOutcome {
    int exit_code = -1;
    std::string standard_error;
};

// Runs a registered scenario in a fresh copy of this test program (so process-wide state such
// as the process logger and the application log starts from nothing) and collects its exit code
// and standard error.
ChildOutcome run_scenario_in_child(std::string_view scenario, const EnvironmentChanges& changes);

// Registers a scenario body; its result is the child's exit code. Use at namespace scope.
bool register_scenario(std::string name, std::function<int()> body);

} // namespace tarn::app_log::test_support
