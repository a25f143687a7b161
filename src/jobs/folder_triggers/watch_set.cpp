#include "jobs/folder_triggers/watch_set.hpp"

#include <fmt/format.h>

#include "jobs/database.hpp"
#include "jobs/folder_triggers/task_loading.hpp"
#include "jobs/log_targets.hpp"
#include "platform/log/logger.hpp"
#include "platform/try.hpp"

namespace tarn::jobs::folder_triggers {

Result<ActiveWatchSet> rebuild_watchers(const std::filesystem::path& database,
                                        const std::shared_ptr<FolderEventQueue>& events) {
    ActiveWatchSet built;
    TARN_TRY(db, open_dispatcher_connection(database));
    TARN_TRY(tasks, load_watchable_folder_tasks(db));
    for (auto& task : tasks) {
        built.task_snapshots.insert_or_assign(task.id, scan_task_snapshot(task.root_dir, task));
        auto& folder = built.folders[task.root_path];
        if (folder.tasks.empty()) {
            folder.root_dir = task.root_dir;
        }
        folder.add_task(std::move(task));
    }
    for (const auto& [key, folder] : built.folders) {
        auto watcher = platform::fs_watch::RecursiveWatcher::create(
            [key = key, events](platform::fs_watch::WatchEvent event) {
                events->push(FolderOsEvent{key, std::move(event.paths)});
            });
        if (!watcher) {
            return fail(fmt::format("Failed to start folder watcher: {}", watcher.error()));
        }
        if (auto watching = (*watcher)->watch(folder.root_dir); !watching) {
            return fail(
                fmt::format("Failed to watch {}: {}", folder.root_dir.string(), watching.error()));
        }
        if (const auto unwatched = (*watcher)->unwatched_folder_count(); unwatched > 0) {
            TARN_LOG_WARN(kFolderWatcherLogTarget,
                          "[task-folder-watcher] {} folders below {} could not be watched; their "
                          "changes are found by the periodic rescan",
                          unwatched, folder.root_dir.string());
        }
        built.watchers.push_back(std::move(*watcher));
        // Only now is a change in the folder seen, so only now is it marked available.
        for (const auto& task : folder.tasks) {
            clear_unavailable_mark(db, task.id);
        }
    }
    return built;
}

} // namespace tarn::jobs::folder_triggers
