#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "jobs/folder_triggers/records.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::jobs::folder_triggers {

inline constexpr std::string_view kFolderUnavailable = "Folder is unavailable.";

// The projection every folder-task query selects.
inline constexpr std::string_view kFolderTaskColumns =
    "id, label, job_kind, resource_kind, resource_id, trigger_json, payload_json, policy_json";

// The current row as a task; none (unavailable) when its trigger does not read or its folder
// is not an existing directory, which is checked first. Errors: "Missing task id: {}",
// "Missing task label: {}", "Missing task kind: {}", "Missing task payload: {}".
Result<std::optional<FolderTask>> folder_task_from_row(const platform::sqlite::Statement& row);

// The enabled folder-triggered jobs, oldest update first. Rows whose folder is unavailable are
// marked "Folder is unavailable." and left out. Errors: "Failed to load folder tasks: {}", or a
// row's decoding error (the whole load fails).
Result<std::vector<FolderTask>> load_watchable_folder_tasks(platform::sqlite::Connection& db);

// Clears the row's "Folder is unavailable." marker, once its folder is watched again; another
// error text stays. A failure is ignored.
void clear_unavailable_mark(platform::sqlite::Connection& db, std::string_view task_id);

// Sets the row's `last_error`; a failure is ignored.
void mark_task_needs_attention(platform::sqlite::Connection& db, std::string_view task_id,
                               std::string_view message);

} // namespace tarn::jobs::folder_triggers
