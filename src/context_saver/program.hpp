#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context_saver/records.hpp"
#include "platform/process/run_program.hpp"
#include "platform/result.hpp"
#include "shell_sessions/host_confinement.hpp"

// Runs of the installed Context Saver program.
namespace tarn::context_saver::program {

// No run of the program may take longer; past it the run fails and the caller carries on
// without the program.
inline constexpr std::chrono::seconds kRunTimeLimit{30};

// The installed program and the limit of each of its runs.
struct Program {
    std::filesystem::path binary;
    std::chrono::milliseconds time_limit = kRunTimeLimit;
};

// Runs the program with `arguments` and the helper environment for `database`, capturing its
// output, confined by `confinement` when one is given. The error is the system's text, or
// "timed out after {} ms".
Result<platform::process::ProgramExit>
run_context_saver(const Program& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& database,
                  const std::optional<std::filesystem::path>& working_directory = std::nullopt,
                  const shell_sessions::HostProgramConfinement* confinement = nullptr);

// The program's counters for one history database; all zeros when the database does not exist.
// Errors: "Failed to read Context Saver stats: {}", "Failed to parse Context Saver stats: {}",
// the program's trimmed standard error, "Context Saver stats command failed.".
Result<GainExportSummary> query_gain_summary(const Program& program,
                                             const std::filesystem::path& database);

// The program's ls handling of a plain ls command run in `probe_dir`, with `ls_program` or the
// default "ls", confined by `confinement` when one is given: its trimmed standard output.
// Errors: "Context Saver ls probe only supports plain argv-style ls commands.", "Failed to run
// Context Saver ls probe: {}".
Result<std::string> run_context_saver_probe_command(
    const Program& program, const std::filesystem::path& probe_dir,
    const std::optional<std::filesystem::path>& ls_program, std::string_view command,
    const shell_sessions::HostProgramConfinement* confinement = nullptr);

// Whether the program's ls handling of `command` hides the probe file with the default ls but
// lists it with `ls_program`: two probe runs in a fresh temporary folder, removed afterwards.
// The runs list what an agent's words name, so they are confined as an agent's shell is, with
// that folder and the program as their only roots. False for a command that is not a plain ls
// command. Errors: "Failed to prepare Context Saver ls
// probe: {}", "Failed to seed Context Saver ls probe: {}", those of the probe runs.
Result<bool> needs_context_saver_ls_binary_compat(const Program& program,
                                                  const std::filesystem::path& ls_program,
                                                  std::string_view command);

} // namespace tarn::context_saver::program
