#pragma once

#include <filesystem>
#include <memory>

#include "jobs/folder_triggers/event_queue.hpp"
#include "jobs/folder_triggers/run_control.hpp"
#include "platform/result.hpp"

namespace tarn::jobs::folder_triggers {

// Loads the watchable tasks and builds a new set: a fresh snapshot per task and one recursive
// watcher per distinct folder, whose events go into `events`; a task's "Folder is unavailable."
// marker is cleared once its folder is watched. The caller holds the write gate.
// Errors: the connection's, the load's, "Failed to start folder watcher: {}",
// "Failed to watch {}: {}".
Result<ActiveWatchSet> rebuild_watchers(const std::filesystem::path& database,
                                        const std::shared_ptr<FolderEventQueue>& events);

} // namespace tarn::jobs::folder_triggers
