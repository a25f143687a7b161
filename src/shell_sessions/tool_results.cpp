#include "shell_sessions/tool_results.hpp"

#include <fmt/format.h>

namespace tarn::shell_sessions {

commands::tool_types::ToolResult shell_session_result_to_tool_result(ShellCommandResult result) {
    return {result.success, fmt::format("{}\n__VESKTARN_CWD__={}\n", result.output, result.cwd),
            std::nullopt};
}

std::optional<Json> tool_result_metadata(std::optional<std::vector<std::string>> changed_files,
                                         const std::optional<Json>& context_saver_stats) {
    Json metadata = Json::object();
    if (changed_files && !changed_files->empty()) {
        metadata["changed_files"] = std::move(*changed_files);
    }
    if (context_saver_stats && context_saver_stats->value("optimized", false)) {
        metadata["context_saver"] = *context_saver_stats;
    }
    if (metadata.empty()) {
        return std::nullopt;
    }
    return metadata;
}

} // namespace tarn::shell_sessions
