#include <fmt/format.h>

#include "workspace/edits/text_edit.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/text_file.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

namespace {

// The list when it holds edits, else the single edit of the separate arguments.
std::optional<std::vector<edits::TextEdit>> chosen_edits(const EditFileRequest& request) {
    if (request.edits && !request.edits->empty()) {
        return *request.edits;
    }
    if (request.old_text && request.new_text) {
        return std::vector<edits::TextEdit>{
            {*request.old_text, *request.new_text, request.replace_all.value_or(false)}};
    }
    return std::nullopt;
}

} // namespace

ToolResult edit_file(const EditFileRequest& request,
                     const policies::mount::MountAllowlist& allowlist) {
    auto file = locate_in_workspace(request.path, request.workspace_root, allowlist, true,
                                    policies::mount::PathKind::File);
    if (!file) {
        return {false, file.error(), std::nullopt};
    }
    const auto list = chosen_edits(request);
    if (!list) {
        return {false, "Provide either old_text and new_text, or a non-empty edits array.",
                std::nullopt};
    }
    auto text = read_text_file(*file);
    if (!text) {
        return {false, text.error(), std::nullopt};
    }
    auto applied = edits::apply_text_edits(*text, *list);
    if (!applied) {
        return {false, edits::describe_failure(applied.error(), list->size()), std::nullopt};
    }
    if (auto written = write_beneath(*file, applied->content); !written) {
        return {false, fmt::format("Error writing file: {}", written.error()), std::nullopt};
    }
    if (list->size() < 2 && applied->replacements < 2) {
        return {true, fmt::format("Successfully edited {}", request.path), std::nullopt};
    }
    return {true,
            fmt::format("Successfully edited {} ({} edits, {} replacements)", request.path,
                        list->size(), applied->replacements),
            std::nullopt};
}

} // namespace tarn::workspace::files
