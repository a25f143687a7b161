#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tarn::shell_sessions {

// The outcome of one command in a persistent shell.
struct ShellCommandResult {
    // Line ends normalised; "(no output)" when the command printed nothing.
    std::string output;
    // The shell's working directory after the command.
    std::string cwd;
    // The exit status was 0.
    bool success = false;

    bool operator==(const ShellCommandResult&) const = default;
};

// Cuts the command's output and completion line out of the raw stream. `truncated` says the
// buffer dropped its oldest text; a lost start marker is then marked with "[output truncated]".
// Errors: "shell session did not emit a completion marker", "shell session did not emit a start
// marker", "shell session completion marker is missing exit status: tail={} raw={}",
// "shell session completion marker is missing cwd: {}", "shell session exit code was not
// numeric: {}".
Result<ShellCommandResult> parse_shell_output_with_truncation(std::string_view raw,
                                                              std::string_view marker_id,
                                                              bool truncated);

// The running command's output so far, as shown live; none while there is nothing to show.
std::optional<std::string> live_shell_output_snapshot(std::string_view raw,
                                                      std::string_view marker_id, bool truncated);

} // namespace tarn::shell_sessions
