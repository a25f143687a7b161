#include "jobs/folder_triggers/setup.hpp"

#include "jobs/folder_triggers/loop.hpp"
#include "jobs/log_targets.hpp"
#include "platform/log/logger.hpp"
#include "tool_support/platform_paths.hpp"

namespace tarn::jobs::folder_triggers {

void spawn_processor(const platform::shell::AppHandle& app,
                     const std::shared_ptr<TaskFolderWatcherState>& state,
                     const std::shared_ptr<sync_runtime::SyncRuntimeState>& sync) {
    auto database = platform_paths::app_database_path(app.paths());
    if (!database) {
        TARN_LOG_WARN(kFolderWatcherLogTarget,
                      "[task-folder-watcher] failed to resolve database path: {}",
                      database.error());
        return;
    }
    app.runtime().spawn(run_folder_watcher_loop(
        {std::move(*database), sync, state, app_dispatch_notice(app), system_clock()}));
}

void start_folder_watcher(const platform::shell::AppHandle& app,
                          const std::shared_ptr<sync_runtime::SyncRuntimeState>& sync) {
    auto state = std::make_shared<TaskFolderWatcherState>();
    app.manage(state);
    spawn_processor(app, state, sync);
}

} // namespace tarn::jobs::folder_triggers
