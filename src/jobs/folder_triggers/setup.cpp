#include "jobs/folder_triggers/setup.hpp"

#include "jobs/folder_triggers/loop.hpp"
#include "jobs/log_targets.hpp"
#include "jobs/spawn_loop.hpp"

namespace tarn::jobs::folder_triggers {

void spawn_processor(const platform::shell::AppHandle& app,
                     const std::shared_ptr<TaskFolderWatcherState>& state,
                     const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync) {
    spawn_loop(app, state, sync, kFolderWatcherLogTarget, "task-folder-watcher",
               run_folder_watcher_loop);
}

void start_folder_watcher(const platform::shell::AppHandle& app,
                          const std::shared_ptr<database::write_gate::SyncRuntimeState>& sync) {
    auto state = std::make_shared<TaskFolderWatcherState>();
    app.manage(state);
    spawn_processor(app, state, sync);
}

} // namespace tarn::jobs::folder_triggers
