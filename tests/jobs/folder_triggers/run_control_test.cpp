#include <gtest/gtest.h>

#include "jobs/folder_triggers/folder_tree.hpp"
#include "jobs/folder_triggers/run_control.hpp"
#include "support/temp_dir.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

using namespace std::chrono_literals;
using jobs::testing::task_on;
using jobs::testing::write_file;

const Instant t0 = Instant() + 1000s;

FolderChange created(const std::string& path) {
    FolderChange change;
    change.path = path;
    return change;
}

class RunControl : public ::testing::Test {
protected:
    void SetUp() override {
        auto task = task_on(dir.path());
        task.trigger.include = {"*.txt"};
        task.trigger.quiet_period_ms = 10000;
        active.folders[task.root_path].root_dir = dir.path();
        active.folders[task.root_path].add_task(task);
        key = task.root_path;
    }

    FolderOsEvent event(std::initializer_list<std::string> relative) {
        FolderOsEvent out{key, {}};
        for (const auto& path : relative) {
            out.paths.push_back(dir.path() / path);
        }
        return out;
    }

    tarn::testing::TempDir dir;
    ActiveWatchSet active;
    std::string key;
    PendingScans scans;
    PendingRuns runs;
};

// Two events one second apart: one scan, one quiet period after the second, with both counts.
TEST_F(RunControl, EveryEventRestartsTheQuietPeriod) {
    process_folder_event(active, event({"a.txt", "b.bin", ".git/x.txt"}), scans, t0);
    process_folder_event(active, event({"c.bin"}), scans, t0 + 1s);
    ASSERT_EQ(scans.size(), 1U);
    EXPECT_EQ(scans.at("t").due_at, t0 + 11s);
    EXPECT_EQ(scans.at("t").ignored, 3U);
    FolderOsEvent outside{key, {"/elsewhere/a.txt", dir.path()}};
    process_folder_event(active, outside, scans, t0 + 2s);
    EXPECT_EQ(scans.at("t").ignored, 5U);
    process_folder_event(active, FolderOsEvent{"/not/watched", {"/not/watched/a.txt"}}, scans,
                         t0 + 3s);
    EXPECT_EQ(scans.at("t").due_at, t0 + 12s);
}

TEST_F(RunControl, ADueScanQueuesItsChangesAsARunDueAtOnce) {
    active.task_snapshots["t"] = {};
    write_file(dir.path(), "a.txt");
    write_file(dir.path(), "skip.bin");
    process_folder_event(active, event({"a.txt", "skip.bin"}), scans, t0);
    process_due_scans(active, scans, runs, t0 + 9s);
    EXPECT_EQ(scans.size(), 1U);
    process_due_scans(active, scans, runs, t0 + 10s);
    EXPECT_TRUE(scans.empty());
    ASSERT_EQ(runs.size(), 1U);
    const auto& run = runs.at("t");
    EXPECT_EQ(run.due_at, t0 + 10s);
    EXPECT_EQ(run.ignored, 1U);
    ASSERT_EQ(run.changes.size(), 1U);
    EXPECT_EQ(run.changes[0].path, "a.txt");
    EXPECT_EQ(active.task_snapshots.at("t").size(), 1U);
}

// A task without a stored snapshot scans one first, so nothing already there counts as new.
TEST_F(RunControl, AScanWithoutBaselineFindsNoChange) {
    write_file(dir.path(), "a.txt");
    process_folder_event(active, event({"a.txt"}), scans, t0);
    process_due_scans(active, scans, runs, t0 + 10s);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(active.task_snapshots.at("t").size(), 1U);
}

TEST_F(RunControl, TheSafetyNetQueuesMissedChangesAfterTheQuietPeriod) {
    active.task_snapshots["t"] = {};
    write_file(dir.path(), "missed.txt");
    process_snapshot_refresh(active, runs, t0);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs.at("t").due_at, t0 + 10s);
    process_snapshot_refresh(active, runs, t0 + 1s);
    EXPECT_EQ(runs.at("t").changes.size(), 1U);
}

TEST_F(RunControl, QueuingAndRequeuingMergeIntoOneRunPerTask) {
    const auto task = active.folders.at(key).tasks[0];
    queue_pending_run_after(task, {}, 4, 0s, runs, t0);
    EXPECT_TRUE(runs.empty());
    requeue_deferred_run(runs, PendingFolderRun{task, {}, t0, 1}, t0);
    EXPECT_TRUE(runs.empty());

    // Deferred at t0: due at t0 + 2 s; a scan at t0 + 1 s appends and makes it due then.
    requeue_deferred_run(runs, PendingFolderRun{task, {created("a")}, t0, 1}, t0);
    EXPECT_EQ(runs.at("t").due_at, t0 + 2s);
    queue_pending_run_after(task, {created("b")}, 2, 0s, runs, t0 + 1s);
    EXPECT_EQ(runs.at("t").due_at, t0 + 1s);
    EXPECT_EQ(runs.at("t").changes.size(), 2U);
    EXPECT_EQ(runs.at("t").ignored, 3U);

    // Requeueing keeps the later due time.
    runs.at("t").due_at = t0 + 5s;
    requeue_deferred_run(runs, PendingFolderRun{task, {created("c")}, t0, 0}, t0);
    EXPECT_EQ(runs.at("t").due_at, t0 + 5s);
    runs.at("t").due_at = t0 + 1s;
    requeue_deferred_run(runs, PendingFolderRun{task, {created("d")}, t0, 0}, t0);
    EXPECT_EQ(runs.at("t").due_at, t0 + 2s);
    EXPECT_EQ(runs.at("t").changes.size(), 4U);

    EXPECT_TRUE(due_run_ids(runs, t0 + 1s).empty());
    EXPECT_EQ(due_run_ids(runs, t0 + 2s), std::vector<std::string>{"t"});
    EXPECT_EQ(earliest_due(scans, runs), t0 + 2s);
}

} // namespace
} // namespace tarn::jobs::folder_triggers
