/*
 * Builds the tool results for finished runs and started jobs, and the optional metadata that goes
 * with a run.
 */
#include "shell_sessions/tool_results.hpp"

#include <fmt/format.h>

namespace tarn::shell_sessions {

workspace::ToolResult shell_session_result_to_tool_result(ShellCommandResult result) {
    // Output "ok" in /w gives "ok", then "__VESKTARN_CWD__=/w" on its own line; failed runs get
    // that line too.
    return {result.success, fmt::format("{}\n__VESKTARN_CWD__={}\n", result.output, result.cwd),
            std::nullopt};
}

workspace::ToolResult background_job_started(const std::string& job_id) {
    return {true,
            fmt::format("Started background job {}. Read its output with shell_job_output and "
                        "stop it with shell_job_kill.",
                        job_id),
            std::nullopt};
}

std::optional<Json> tool_result_metadata(std::optional<std::vector<std::string>> changed_files,
                                         const std::optional<Json>& context_saver_stats) {
    Json metadata = Json::object();
    if (changed_files && !changed_files->empty()) {
        metadata["changed_files"] = std::move(*changed_files);
    }
    // Statistics without an "optimized" entry count as not optimized.
    if (context_saver_stats && context_saver_stats->value("optimized", false)) {
        metadata["context_saver"] = *context_saver_stats;
    }
    // None instead of an empty object, so callers can test for metadata by presence.
    if (metadata.empty()) {
        return std::nullopt;
    }
    return metadata;
}

} // namespace tarn::shell_sessions
