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

// How the shell enters a command's folder: by its name, or by its name and then a check that the
// folder it is in really is that path (given resolved), so a link swapped in on the way cannot
// lead the command elsewhere.
enum class FolderEntry { ByName, Verified };

// One line of POSIX shell (no line break) that prints the start marker, exports the pairs, changes
// to `cwd`, runs the command through eval unless the cd failed, and prints the completion line
// with the exit status and the working directory. A verified entry that ends up elsewhere prints
// "Working directory changed while it was entered; the command did not run." to standard error,
// leaves for "/" and reports status 1 without running the command.
std::string wrap_posix_command(std::string_view command, const std::optional<std::string>& cwd,
                               std::string_view marker_id, const EnvironmentPairs& environment,
                               FolderEntry entry = FolderEntry::ByName);

// The same protocol as PowerShell lines (the command itself inserted unquoted).
std::string wrap_powershell_command(std::string_view command, const std::optional<std::string>& cwd,
                                    std::string_view marker_id,
                                    const EnvironmentPairs& environment);

} // namespace tarn::shell_sessions
