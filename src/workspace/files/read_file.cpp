#include <fmt/format.h>

#include <algorithm>

#include "platform/text/lines.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/text_file.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

ToolResult read_file(const ReadFileRequest& request,
                     const policies::mount::MountAllowlist& allowlist) {
    auto file = locate_in_workspace(request.path, request.workspace_root, allowlist, true,
                                    policies::mount::PathKind::File);
    if (!file) {
        return {false, file.error(), std::nullopt};
    }
    auto text = read_text_file(*file);
    if (!text) {
        return {false, text.error(), std::nullopt};
    }
    const auto lines = platform::text::split_lines(*text);
    const std::uint64_t count = lines.size();
    const std::uint64_t first = request.start_line.value_or(0) > 0 ? *request.start_line - 1 : 0;
    const std::uint64_t end = std::min(request.end_line.value_or(count), count);
    std::string output;
    for (std::uint64_t i = first; i < end; ++i) {
        if (i > first) {
            output += '\n';
        }
        output += fmt::format("{}\t{}", i + 1, lines[i]);
    }
    return {true, std::move(output), std::nullopt};
}

} // namespace tarn::workspace::files
