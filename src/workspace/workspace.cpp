#include "workspace/workspace.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "policies/mount/workspace_root.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/path_resolver.hpp"
#include "platform/fs/path_utils.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::workspace {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChatsFolder = "chats";

std::string path_text(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.native());
}

Result<fs::path> chat_workspace_path(const platform::shell::AppPaths& paths,
                                     const std::string& id) {
    TARN_TRY(root, policies::mount::managed_workspace_root(paths));
    return root / kChatsFolder / id;
}

fs::path canonical_or_same(const fs::path& path) {
    auto real = platform::fs::resolve_path(path.native());
    return real ? real->path : path;
}

// Repeated and trailing separators and inner "." parts make no difference; ".." parts count as
// they stand.
bool same_path(const fs::path& a, const fs::path& b) {
    return platform::fs::path_is_inside(a.native(), b.native()) &&
           platform::fs::path_is_inside(b.native(), a.native());
}

}  // namespace

std::optional<std::string> WorkspaceState::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void WorkspaceState::replace(std::string path) {
    std::lock_guard lock(mutex_);
    current_ = std::move(path);
}

Result<std::string> validate_conversation_workspace_id(std::string_view conversation_id) {
    const std::string_view id = platform::text::trim_unicode_whitespace(conversation_id);
    if (id.empty()) {
        return fail("Conversation id is required.");
    }
    // A NUL byte would cut the folder name short on disk.
    if (id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos || id == "." ||
        id.find("..") != std::string_view::npos) {
        return fail("Conversation id is not a safe workspace identifier.");
    }
    return std::string(id);
}

Status set_workspace(WorkspaceState& state, const std::string& path) {
    auto resolved = platform::fs::resolve_path(path);
    if (!resolved) {
        return fail(fmt::format("Invalid path: {}", resolved.error().message));
    }
    const fs::path& real = resolved->path;
    std::error_code error;
    if (!fs::is_directory(real, error)) {
        return fail("Path is not a directory");
    }
    state.replace(path_text(real));
    return {};
}

std::optional<std::string> get_workspace(const WorkspaceState& state) {
    return state.current();
}

Result<WorkspacePathStatus> workspace_path_status(const std::string& path) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(path);
    if (trimmed.empty()) {
        return WorkspacePathStatus{};
    }
    std::error_code error;
    const fs::file_status status = fs::status(trimmed, error);
    // Only a missing entry counts as not found; a part that is a file is an error.
    if (error == std::errc::no_such_file_or_directory) {
        return WorkspacePathStatus{};
    }
    if (error) {
        return fail(fmt::format("Failed to check folder: {}", error.message()));
    }
    return WorkspacePathStatus{true, fs::is_directory(status)};
}

Result<std::string> ensure_managed_chat_workspace(const platform::shell::AppPaths& paths,
                                                  const std::string& conversation_id) {
    TARN_TRY(id, validate_conversation_workspace_id(conversation_id));
    TARN_TRY(folder, chat_workspace_path(paths, id));
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return fail(fmt::format("Failed to create managed chat workspace: {}", error.message()));
    }
    return path_text(folder);
}

Status delete_managed_chat_workspace(const platform::shell::AppPaths& paths,
                                     const std::string& conversation_id,
                                     const std::string& workspace_path) {
    TARN_TRY(id, validate_conversation_workspace_id(conversation_id));
    const fs::path requested(platform::text::trim_unicode_whitespace(workspace_path));
    if (requested.empty()) {
        return fail("Workspace path is required.");
    }
    TARN_TRY(expected, chat_workspace_path(paths, id));
    if (!same_path(canonical_or_same(requested), canonical_or_same(expected))) {
        return fail("Refusing to delete a workspace that is not managed by this chat.");
    }
    std::error_code error;
    const fs::file_status status = fs::status(requested, error);
    if (error || !fs::exists(status)) {
        return {};
    }
    if (!fs::is_directory(status)) {
        return fail("Managed chat workspace path is not a directory.");
    }
    // Acts on the entry that was resolved and checked, opened without following any link: when
    // the path is a link to the folder, only the link goes.
    auto entry = platform::fs::resolve_path(
        requested.native(), {.base = {}, .allow_missing_tail = false, .follow_last = false});
    if (!entry) {
        return fail(
            fmt::format("Failed to delete managed chat workspace: {}", entry.error().message));
    }
    if (!same_path(canonical_or_same(entry->path), canonical_or_same(expected))) {
        return fail("Refusing to delete a workspace that is not managed by this chat.");
    }
    auto parent = platform::fs::open_parent_beneath("/", entry->path.relative_path());
    error =
        parent ? platform::fs::remove_tree_at(parent->folder.get(), parent->name) : parent.error();
    if (error) {
        return fail(fmt::format("Failed to delete managed chat workspace: {}", error.message()));
    }
    return {};
}

}  // namespace tarn::workspace
