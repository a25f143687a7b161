#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::workspace {

// The interface's current workspace folder, kept for the life of the process only.
class WorkspaceState {
public:
    std::optional<std::string> current() const;
    void replace(std::string path);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> current_;
};

struct WorkspacePathStatus {
    bool exists = false;
    bool is_directory = false;
};

// The trimmed id, unless it is empty ("Conversation id is required.") or could leave its folder
// (a separator, ".", any "..", or a NUL byte: "Conversation id is not a safe workspace
// identifier.").
Result<std::string> validate_conversation_workspace_id(std::string_view conversation_id);

// Command `set_workspace`: stores the canonical folder.
// Errors: "Invalid path: {}", "Path is not a directory".
Status set_workspace(WorkspaceState& state, const std::string& path);

// Command `get_workspace`.
std::optional<std::string> get_workspace(const WorkspaceState& state);

// Command `workspace_path_status`: a missing path is no error.
// Error: "Failed to check folder: {}".
Result<WorkspacePathStatus> workspace_path_status(const std::string& path);

// Command `ensure_managed_chat_workspace`: creates <managed root>/chats/<id> and answers it.
// Error besides the id's and the root's: "Failed to create managed chat workspace: {}".
Result<std::string> ensure_managed_chat_workspace(const platform::shell::AppPaths& paths,
                                                  const std::string& conversation_id);

// Command `delete_managed_chat_workspace`: removes the conversation's folder, and only that.
// Errors besides the id's and the root's: "Workspace path is required.",
// "Refusing to delete a workspace that is not managed by this chat.",
// "Managed chat workspace path is not a directory.", "Failed to delete managed chat workspace: {}".
Status delete_managed_chat_workspace(const platform::shell::AppPaths& paths,
                                     const std::string& conversation_id,
                                     const std::string& workspace_path);

}  // namespace tarn::workspace

template <> struct tarn::json::RecordFields<tarn::workspace::WorkspacePathStatus> {
    using Status = tarn::workspace::WorkspacePathStatus;
    static constexpr auto list = std::make_tuple(field("exists", &Status::exists),
                                                 field("isDirectory", &Status::is_directory));
};
