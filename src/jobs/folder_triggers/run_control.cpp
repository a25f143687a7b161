#include "jobs/folder_triggers/run_control.hpp"

#include <algorithm>

namespace tarn::jobs::folder_triggers {

namespace {

// Compares the task's folder with its snapshot (taken first when there is none), keeps the new
// snapshot and answers the changes.
std::vector<FolderChange> rescan(ActiveWatchSet& active, const FolderTask& task,
                                 const std::filesystem::path& root, std::uint64_t& ignored) {
    auto stored = active.task_snapshots.find(task.id);
    if (stored == active.task_snapshots.end()) {
        stored = active.task_snapshots.emplace(task.id, scan_task_snapshot(root, task)).first;
    }
    FolderSnapshot current = scan_task_snapshot(root, task);
    auto changes = diff_task_snapshots(stored->second, current, task, ignored);
    stored->second = std::move(current);
    return changes;
}

} // namespace

void WatchedFolder::add_task(FolderTask task) {
    filters.emplace_back(task.trigger);
    tasks.push_back(std::move(task));
}

void process_folder_event(const ActiveWatchSet& active, FolderOsEvent event, PendingScans& scans,
                          Instant now) {
    auto folder = active.folders.find(event.folder_key);
    if (folder == active.folders.end()) {
        return;
    }
    const auto& watched = folder->second;
    for (std::size_t i = 0; i < watched.tasks.size(); ++i) {
        const auto& task = watched.tasks[i];
        std::uint64_t not_counting = 0;
        for (const auto& path : event.paths) {
            const auto relative = relative_path(watched.root_dir, path);
            if (!relative || !watched.filters[i].matches(*relative)) {
                ++not_counting;
            }
        }
        const Instant due = now + quiet_period(task.trigger);
        auto pending = scans.find(task.id);
        if (pending != scans.end()) {
            pending->second.task = task;
            pending->second.root = watched.root_dir;
            pending->second.ignored += not_counting;
            pending->second.due_at = due;
        } else {
            scans.emplace(task.id, PendingFolderScan{task, watched.root_dir, due, not_counting});
        }
    }
}

void process_due_scans(ActiveWatchSet& active, PendingScans& scans, PendingRuns& runs,
                       Instant now) {
    std::vector<std::string> due;
    for (const auto& [id, scan] : scans) {
        if (scan.due_at <= now) {
            due.push_back(id);
        }
    }
    for (const auto& id : due) {
        auto found = scans.find(id);
        PendingFolderScan scan = std::move(found->second);
        scans.erase(found);
        std::uint64_t ignored = scan.ignored;
        auto changes = rescan(active, scan.task, scan.root, ignored);
        queue_pending_run_after(std::move(scan.task), std::move(changes), ignored,
                                std::chrono::nanoseconds::zero(), runs, now);
    }
}

void process_snapshot_refresh(ActiveWatchSet& active, PendingRuns& runs, Instant now) {
    const auto folders = active.folders;
    for (const auto& [key, folder] : folders) {
        for (const auto& task : folder.tasks) {
            std::uint64_t ignored = 0;
            auto changes = rescan(active, task, folder.root_dir, ignored);
            queue_pending_run_after(task, std::move(changes), ignored, quiet_period(task.trigger),
                                    runs, now);
        }
    }
}

void queue_pending_run_after(FolderTask task, std::vector<FolderChange> changes,
                             std::uint64_t ignored, std::chrono::nanoseconds delay,
                             PendingRuns& runs, Instant now) {
    if (changes.empty()) {
        return;
    }
    const Instant due = now + delay;
    auto pending = runs.find(task.id);
    if (pending != runs.end()) {
        auto& run = pending->second;
        run.changes.insert(run.changes.end(), std::make_move_iterator(changes.begin()),
                           std::make_move_iterator(changes.end()));
        run.ignored += ignored;
        run.due_at = due;
        return;
    }
    std::string id = task.id;
    runs.emplace(std::move(id),
                 PendingFolderRun{std::move(task), std::move(changes), due, ignored});
}

void requeue_deferred_run(PendingRuns& runs, PendingFolderRun run, Instant now) {
    if (run.changes.empty()) {
        return;
    }
    run.due_at = now + kDeferredRunDelay;
    auto pending = runs.find(run.task.id);
    if (pending != runs.end()) {
        auto& existing = pending->second;
        existing.changes.insert(existing.changes.end(),
                                std::make_move_iterator(run.changes.begin()),
                                std::make_move_iterator(run.changes.end()));
        existing.ignored += run.ignored;
        existing.due_at = std::max(existing.due_at, run.due_at);
        return;
    }
    std::string id = run.task.id;
    runs.emplace(std::move(id), std::move(run));
}

std::vector<std::string> due_run_ids(const PendingRuns& runs, Instant now) {
    std::vector<std::string> due;
    for (const auto& [id, run] : runs) {
        if (run.due_at <= now && !run.changes.empty()) {
            due.push_back(id);
        }
    }
    return due;
}

void purge_empty_runs(PendingRuns& runs) {
    std::erase_if(runs, [](const auto& entry) { return entry.second.changes.empty(); });
}

std::optional<Instant> earliest_due(const PendingScans& scans, const PendingRuns& runs) {
    std::optional<Instant> earliest;
    auto consider = [&](Instant due) {
        if (!earliest || due < *earliest) {
            earliest = due;
        }
    };
    for (const auto& [id, scan] : scans) {
        consider(scan.due_at);
    }
    for (const auto& [id, run] : runs) {
        consider(run.due_at);
    }
    return earliest;
}

} // namespace tarn::jobs::folder_triggers
