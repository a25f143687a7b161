#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "containers/files/exec_runner.hpp"

namespace tarn::containers::files {

inline constexpr std::chrono::milliseconds kReadLimit{10'000};

// The file numbered by cat -n, from `start_line` (to `end_line`); an end without a start reads
// the whole file.
Result<ToolResult> read_file_in_container(const runtime::ContainerInfo& container,
                                          const std::string& path,
                                          std::optional<std::uint64_t> start_line,
                                          std::optional<std::uint64_t> end_line);

} // namespace tarn::containers::files
