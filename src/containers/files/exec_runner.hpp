#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "containers/runtime/container_info.hpp"
#include "platform/process/run_program.hpp"
#include "platform/result.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::containers::files {

using workspace::ToolResult;

inline constexpr std::chrono::milliseconds kExecLimit{300'000};
inline constexpr std::size_t kExecOutputCap = 1'048'576;
inline constexpr const char* kCwdMarker = "__VESKTARN_CWD__=";

ToolResult tool_output(bool success, std::string output);

// A reader keeping up to `cap` bytes in `kept`, and one more to show there were more: it has read
// enough then.
platform::process::OutputReader keep_at_most(std::string& kept, std::size_t cap);

// Runs the engine's exec with its standard output handed to `reader`; none when `limit` passed.
// An exec killed at the limit, or once the reader has enough, would leave what it ran inside the
// container running: that is ended too, found by `in_container` (program and arguments).
Result<std::optional<platform::process::ProgramExit>>
run_exec_within(const runtime::ContainerInfo& container, const platform::process::HostCommand& exec,
                const std::vector<std::string>& in_container, std::chrono::milliseconds limit,
                platform::process::OutputReader reader);

// Runs `command` with sh -lc inside the container, in `working_directory` (mapped into the
// container; its workspace when none). The output is standard output, then "[stderr]" and
// standard error, capped, followed by a marker line with the shell's last directory. A run that
// writes past the cap is ended there; its answer is what it wrote until then.
Result<ToolResult> exec_command_in_container(const runtime::ContainerInfo& container,
                                             const std::string& command,
                                             const std::optional<std::string>& working_directory,
                                             std::chrono::milliseconds limit = kExecLimit);

// Standard output, "[stderr]" and standard error; cut at the cap on a character boundary.
std::string combine_exec_output(const std::string& standard_output,
                                const std::string& standard_error);

} // namespace tarn::containers::files
