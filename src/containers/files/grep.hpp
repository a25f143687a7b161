#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "containers/files/exec_runner.hpp"

namespace tarn::containers::files {

inline constexpr std::chrono::milliseconds kGrepLimit{15'000};
inline constexpr std::size_t kGrepLineLimit = 500;

// "exec", the container, "grep", "-rn", ["-i"], ["--include=<glob>"], "--", pattern, path.
std::vector<std::string> build_container_grep_args(const std::string& container_name,
                                                   const std::string& path,
                                                   const std::string& pattern,
                                                   const std::optional<std::string>& include_glob,
                                                   bool case_insensitive);

// The container's grep -rn over the mapped path; at most 500 lines.
Result<ToolResult> grep_in_container(const runtime::ContainerInfo& container,
                                     const std::string& pattern, const std::string& path,
                                     const std::optional<std::string>& include_glob,
                                     bool case_insensitive,
                                     std::optional<std::chrono::milliseconds> limit);

} // namespace tarn::containers::files
