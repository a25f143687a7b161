#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "shell_sessions/output.hpp"
#include "workspace/tool_types.hpp"

namespace tarn::shell_sessions {

// The output, a line feed, "__VESKTARN_CWD__=" with the working directory, and a line feed.
workspace::ToolResult shell_session_result_to_tool_result(ShellCommandResult result);

// "Started background job {}. …" with the job id; success true.
workspace::ToolResult background_job_started(const std::string& job_id);

// {"changed_files": [...]} when the list has keys, and "context_saver" with the statistics when
// they say "optimized"; none when neither applies.
std::optional<Json> tool_result_metadata(std::optional<std::vector<std::string>> changed_files,
                                         const std::optional<Json>& context_saver_stats);

} // namespace tarn::shell_sessions
