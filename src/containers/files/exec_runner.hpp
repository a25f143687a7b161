#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "containers/runtime/container_info.hpp"
#include "platform/result.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::containers::files {

using workspace::ToolResult;

inline constexpr std::chrono::milliseconds kExecLimit{300'000};
inline constexpr std::size_t kExecOutputCap = 1'048'576;
inline constexpr const char* kCwdMarker = "__VESKTARN_CWD__=";

ToolResult tool_output(bool success, std::string output);

// Runs `command` with sh -lc inside the container, in `working_directory` (mapped into the
// container; its workspace when none). The output is standard output, then "[stderr]" and
// standard error, capped, followed by a marker line with the shell's last directory.
Result<ToolResult> exec_command_in_container(const runtime::ContainerInfo& container,
                                             const std::string& command,
                                             const std::optional<std::string>& working_directory,
                                             std::chrono::milliseconds limit = kExecLimit);

// Standard output, "[stderr]" and standard error; cut at the cap on a character boundary.
std::string combine_exec_output(const std::string& standard_output,
                                const std::string& standard_error);

} // namespace tarn::containers::files
