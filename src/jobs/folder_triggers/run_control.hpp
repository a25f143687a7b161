#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "jobs/folder_triggers/changes.hpp"
#include "jobs/folder_triggers/path_filter.hpp"
#include "jobs/folder_triggers/records.hpp"
#include "jobs/folder_triggers/snapshot.hpp"
#include "platform/fs_watch/recursive_watcher.hpp"

namespace tarn::jobs::folder_triggers {

using Instant = std::chrono::steady_clock::time_point;

// One watched folder and every task on it, with each task's compiled path filter.
struct WatchedFolder {
    std::filesystem::path root_dir;
    std::vector<FolderTask> tasks;
    std::vector<PathFilter> filters;

    void add_task(FolderTask task);
};

// What the notifier saw: the key of the folder whose watcher saw it, and the paths concerned.
struct FolderOsEvent {
    std::string folder_key;
    std::vector<std::filesystem::path> paths;
};

struct ActiveWatchSet {
    std::vector<std::unique_ptr<platform::fs_watch::RecursiveWatcher>> watchers;
    std::map<std::string, WatchedFolder> folders;
    std::unordered_map<std::string, FolderSnapshot> task_snapshots;

    static ActiveWatchSet empty() { return {}; }
};

struct PendingFolderScan {
    FolderTask task;
    std::filesystem::path root;
    Instant due_at;
    std::uint64_t ignored = 0;
};

struct PendingFolderRun {
    FolderTask task;
    std::vector<FolderChange> changes;
    Instant due_at;
    std::uint64_t ignored = 0;
};

using PendingScans = std::unordered_map<std::string, PendingFolderScan>;
using PendingRuns = std::unordered_map<std::string, PendingFolderRun>;

inline constexpr std::chrono::seconds kDeferredRunDelay{2};

// Every task of the event's folder gets its scan (re)scheduled one quiet period from `now`,
// adding the event's paths that do not count for it to its ignored count.
void process_folder_event(const ActiveWatchSet& active, FolderOsEvent event, PendingScans& scans,
                          Instant now);

// Runs every scan due at `now`: compares the folder with the task's snapshot, keeps the new
// snapshot and queues the changes as a run due at once.
void process_due_scans(ActiveWatchSet& active, PendingScans& scans, PendingRuns& runs, Instant now);

// The safety net: every task of the set compared with its snapshot, changes queued as a run due
// one quiet period later.
void process_snapshot_refresh(ActiveWatchSet& active, PendingRuns& runs, Instant now);

// Adds changes to the task's pending run (created when there is none), due at `now + delay`.
// Nothing happens without changes.
void queue_pending_run_after(FolderTask task, std::vector<FolderChange> changes,
                             std::uint64_t ignored, std::chrono::nanoseconds delay,
                             PendingRuns& runs, Instant now);

// Puts a run back, due 2 seconds from `now` (an existing run of the task keeps the later time).
void requeue_deferred_run(PendingRuns& runs, PendingFolderRun run, Instant now);

// The task ids of the runs with changes due at `now`; then the purge of runs without changes.
std::vector<std::string> due_run_ids(const PendingRuns& runs, Instant now);
void purge_empty_runs(PendingRuns& runs);

// The earliest due time of all pending scans and runs.
std::optional<Instant> earliest_due(const PendingScans& scans, const PendingRuns& runs);

} // namespace tarn::jobs::folder_triggers
