#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn::shell_sessions {

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// A text in single quotes, each single quote inside written as '"'"'.
std::string posix_quote(std::string_view text);

// One line of POSIX shell (no line break) that prints the start marker, exports the pairs, changes
// to `cwd`, runs the command through eval unless the cd failed, and prints the completion line
// with the exit status and the working directory.
std::string wrap_posix_command(std::string_view command, const std::optional<std::string>& cwd,
                               std::string_view marker_id, const EnvironmentPairs& environment);

// The same protocol as PowerShell lines (the command itself inserted unquoted).
std::string wrap_powershell_command(std::string_view command, const std::optional<std::string>& cwd,
                                    std::string_view marker_id,
                                    const EnvironmentPairs& environment);

} // namespace tarn::shell_sessions
