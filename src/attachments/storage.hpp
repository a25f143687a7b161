#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::attachments {

// `attachments` in the application's local data folder (on Linux, its data folder).
Result<std::filesystem::path> attachments_root(const platform::shell::AppPaths& paths);

// The stored file's path for an attachment id and a name (passed through `basename` and
// `sanitize_storage_name`), creating the attachment's folder with its missing parents.
Result<std::filesystem::path> attachment_storage_path(const platform::shell::AppPaths& paths,
                                                      std::string_view id, std::string_view name);

// Removes the stored copy at `storage_path`, which must name a file below the attachments
// folder; a copy already gone counts as removed. Other paths are refused and nothing is removed.
Status delete_stored_file(const platform::shell::AppPaths& paths, std::string_view storage_path);

// Removes what writes of stored copies left when their process died: the temporary files in the
// attachments' folders, and the folders that hold nothing then. Only at start, before any write.
void remove_unfinished_copies(const platform::shell::AppPaths& paths);

} // namespace tarn::attachments
