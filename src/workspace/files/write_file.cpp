/*
 * Writes a request's content to a workspace file in a fixed order: admit the path, make its
 * folders, replace the file. Each failure ends the call with its own message in the result, and
 * folders already made stay when the write then fails.
 */
#include <fmt/format.h>

#include "platform/fs/beneath.hpp"
#include "workspace/files/file_tools.hpp"
#include "workspace/files/workspace_file.hpp"

namespace tarn::workspace::files {

ToolResult write_file(const WriteFileRequest& request,
                      const policies::mount::MountAllowlist& allowlist) {
    auto file = locate_in_workspace(request.path, request.workspace_root, allowlist, false,
                                    policies::mount::PathKind::File, policies::mount::Reach::Write);
    if (!file) {
        return {false, file.error(), std::nullopt};
    }
    const auto parent = file->relative.parent_path();
    // The parent is empty for a file directly in the root, such as notes.txt; for a/b/notes.txt it
    // is a/b.
    if (!parent.empty()) {
        auto made = platform::fs::make_directories_beneath(file->root.fd(), parent, 0777);
        if (!made) {
            return {false, fmt::format("Error creating directories: {}", made.error().message()),
                    std::nullopt};
        }
    }
    if (auto written = write_beneath(*file, request.content); !written) {
        return {false, fmt::format("Error writing file: {}", written.error()), std::nullopt};
    }
    return {true,
            fmt::format("Successfully wrote {} bytes to {}", request.content.size(), request.path),
            std::nullopt};
}

} // namespace tarn::workspace::files
