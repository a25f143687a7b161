#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::shell_sessions {

// The paths a command line obviously names, in order (repeats kept): plain words that look like
// paths or name existing files, redirection targets, and the values of flags that carry files
// (ssh, scp, sftp, curl, docker, podman and generic long options). Simple assignments on the line
// are followed; here-document bodies are ignored. Relative paths are joined to `cwd`.
std::vector<std::filesystem::path> obvious_shell_path_candidates(std::string_view command,
                                                                 const std::filesystem::path& cwd);

// The paths a flag's value names (several for "--mount").
std::vector<std::filesystem::path>
extract_flag_path_candidates(const std::optional<std::string>& command_name, std::string_view flag,
                             std::string_view value, const std::filesystem::path& cwd);

// One word as a path: file URLs, "~/", and words that look like paths; any other word only when
// something exists there. None for other URLs and remote user@host:/path specifications.
std::optional<std::filesystem::path>
resolve_obvious_shell_path_candidate(std::string_view candidate, const std::filesystem::path& cwd);

} // namespace tarn::shell_sessions
