#pragma once

#include <memory>

#include "database/write_gate/sync_runtime.hpp"
#include "jobs/folder_triggers/state.hpp"
#include "platform/shell/app.hpp"

namespace tarn::jobs::folder_triggers {

// Resolves the database path and starts the loop on the async runtime with `state`'s
// notifier. When the path cannot be resolved it logs
// "[task-folder-watcher] failed to resolve database path: {}" and starts nothing.
void spawn_processor(const platform::shell::AppHandle& app,
                     const std::shared_ptr<TaskFolderWatcherState>& state,
                     const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync);

// Set-up step: registers `TaskFolderWatcherState` and spawns its processor.
void start_folder_watcher(const platform::shell::AppHandle& app,
                          const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync);

} // namespace tarn::jobs::folder_triggers
