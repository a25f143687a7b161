#pragma once

#include <memory>

#include "database/write_gate/sync_runtime.hpp"
#include "platform/shell/app.hpp"

namespace tarn::jobs::folder_triggers {

// Set-up step: registers `TaskFolderWatcherState` and starts the folder-trigger watcher on the
// async runtime. When the database path cannot be resolved it logs
// "[task-folder-watcher] failed to resolve database path: {}" and starts nothing.
void start_folder_watcher(const platform::shell::AppHandle& app,
                          const std::shared_ptr<sync_runtime::SyncRuntimeState>& sync);

} // namespace tarn::jobs::folder_triggers
