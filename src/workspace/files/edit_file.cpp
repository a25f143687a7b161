/*
 * Edits one file in memory and writes it back as the last step. The path is located first, then
 * the list of edits is chosen, the text read within a size limit and the edits applied; a failure
 * at any of these returns before the write, so the file keeps its old content.
 */
#include <fmt/format.h>

#include "workspace/edits/text_edit.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/text_file.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

std::optional<std::vector<edits::TextEdit>>
chosen_edits(const std::optional<std::vector<edits::TextEdit>>& edits,
             const std::optional<std::string>& old_text, const std::optional<std::string>& new_text,
             std::optional<bool> replace_all) {
    // An empty list counts as not given, so the old and new text can still supply the edit. One of
    // those two without the other gives nothing.
    if (edits && !edits->empty()) {
        return *edits;
    }
    if (old_text && new_text) {
        return std::vector<edits::TextEdit>{{*old_text, *new_text, replace_all.value_or(false)}};
    }
    return std::nullopt;
}

ToolResult edit_file(const EditFileRequest& request,
                     const policies::mount::MountAllowlist& allowlist) {
    // Located once, with write reach, and the same result serves both the read and the write
    // below.
    auto file = locate_in_workspace(request.path, request.workspace_root, allowlist, true,
                                    policies::mount::PathKind::File, policies::mount::Reach::Write);
    if (!file) {
        return {false, file.error(), std::nullopt};
    }
    const auto list =
        chosen_edits(request.edits, request.old_text, request.new_text, request.replace_all);
    if (!list) {
        return {false, "Provide either old_text and new_text, or a non-empty edits array.",
                std::nullopt};
    }
    auto text = read_text_file(*file, kMaxEditFileBytes);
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
    // The short message is for one edit at one place. A single replace_all edit that hits three
    // places reports "(1 edits, 3 replacements)".
    if (list->size() < 2 && applied->replacements < 2) {
        return {true, fmt::format("Successfully edited {}", request.path), std::nullopt};
    }
    return {true,
            fmt::format("Successfully edited {} ({} edits, {} replacements)", request.path,
                        list->size(), applied->replacements),
            std::nullopt};
}

} // namespace tarn::workspace::files
