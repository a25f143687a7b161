#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::extensions {

// The first run of an installed update is watched by the program it replaced: the run reports
// its start on the descriptor kStartReportDescriptor names. When it ends before that, the
// replaced program is put back and runs again with the reason in kUpdateStartFailure.
inline constexpr std::string_view kStartReportDescriptor = "VESKTARN_START_REPORT_FD";
inline constexpr std::string_view kUpdateStartFailure = "VESKTARN_UPDATE_START_FAILURE";

// Takes both variables out of this process's environment, so that nothing it starts inherits
// them or the report descriptor. Called first thing in the program.
void take_start_environment();

// The program is up: the program watching this run is told and the copy of the replaced program
// goes.
void report_started(const std::filesystem::path& executable);

// After an update that did not start and was undone, what the window tells the user; empty
// otherwise.
const std::string& update_start_failure();

// The restart after an install runs the kept program as
// `{previous} --watch-update {executable} {args…}`: a fresh process that holds none of the old
// run's sockets, files or threads while the update starts.
inline constexpr std::string_view kWatchUpdateArgument = "--watch-update";

// Runs previous_program(executable) in watch mode for a restart with `args` (program name
// first). Returns only when that fails.
Status restart_into_watched_update(const std::filesystem::path& executable,
                                   const std::vector<std::string>& args);

// Whether this process runs from previous_program(executable): only the kept copy watches, and
// only the program that replaced it.
bool runs_as_kept_copy_of(const std::filesystem::path& executable);

// Watch mode: runs `executable` with `args` (program name first) and waits for it to report its
// start, then ends this process. When it ends before that and previous_program(executable) is
// there, that is renamed back over it and runs in this process instead. Returns only when neither
// could run.
Status run_watched_update(const std::filesystem::path& executable,
                          const std::vector<std::string>& args);

} // namespace tarn::platform::extensions
