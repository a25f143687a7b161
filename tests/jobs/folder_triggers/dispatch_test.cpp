#include <gtest/gtest.h>

#include <regex>

#include "jobs/database.hpp"
#include "jobs/folder_triggers/dispatch.hpp"
#include "jobs/folder_triggers/folder_tree.hpp"
#include "jobs/folder_triggers/task_loading.hpp"
#include "jobs/instant.hpp"
#include "jobs/jobs_db.hpp"
#include "jobs/notice_recorder.hpp"
#include "support/temp_dir.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const Instant t0 = Instant() + 1000s;

Clock fixed(const char* text) {
    const auto instant = testing::instant(text);
    return [instant] { return instant; };
}

FolderChange change(const std::string& path, FolderChangeKind kind) {
    FolderChange out;
    out.path = path;
    out.kind = kind;
    return out;
}

class FolderDispatch : public ::testing::Test {
protected:
    void SetUp() override { add_job("job", "{}"); }

    void add_job(const std::string& id, const std::string& policy) {
        Json trigger = {{"folderPath", dir.path().string()},
                        {"folderName", "Drop"},
                        {"include", Json::array({"**/*"})}};
        db.add_folder_job(id, trigger.dump(), policy);
    }

    PendingFolderRun run_of(const std::string& id, std::vector<FolderChange> changes,
                            std::uint64_t ignored = 0) {
        auto task = jobs::testing::task_on(fs::canonical(dir.path()), id);
        return PendingFolderRun{task, std::move(changes), t0, ignored};
    }

    Result<FolderDispatchOutcome> attempt(const PendingFolderRun& run,
                                          const char* now = "2026-03-01T12:00:00.123Z") {
        return create_folder_dispatch(db.file(), run, fixed(now));
    }

    void add_dispatch(const std::string& id, const std::string& status, const std::string& origin,
                      const std::string& created_at) {
        db.run("INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, origin_kind, "
               "scheduled_for, status, created_at) VALUES ('" +
               id + "', 'job', 'L', 'prompt', '" + origin + "', '" + id + "', '" + status + "', '" +
               created_at + "')");
    }

    tarn::testing::TempDir dir;
    testing::JobsDb db;
};

TEST_F(FolderDispatch, InsertsTheRowWithTheCoalescedChangesAndSummary) {
    auto outcome = attempt(run_of("job",
                                  {change("b.txt", FolderChangeKind::Created),
                                   change("a.txt", FolderChangeKind::Modified),
                                   change("b.txt", FolderChangeKind::Modified)},
                                  3));
    ASSERT_TRUE(outcome) << outcome.error();
    const auto* dispatched = std::get_if<Dispatched>(&*outcome);
    ASSERT_NE(dispatched, nullptr);
    EXPECT_TRUE(
        std::regex_match(dispatched->dispatch_id, std::regex("folder-dispatch-[0-9a-f]{32}")));
    const auto rows = db.query("SELECT id, job_id, origin_kind, trigger_kind, summary, "
                               "scheduled_for, status, trigger_event_json FROM "
                               "scheduled_job_dispatches");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["id"], dispatched->dispatch_id);
    EXPECT_EQ(rows[0]["origin_kind"], "folder.changed");
    EXPECT_EQ(rows[0]["trigger_kind"], "folder.changed");
    EXPECT_EQ(rows[0]["summary"], "2 files changed.");
    EXPECT_EQ(rows[0]["scheduled_for"], "2026-03-01T12:00:00.123Z");
    EXPECT_EQ(rows[0]["status"], "pending");
    const std::string root = fs::canonical(dir.path()).string();
    EXPECT_EQ(
        rows[0]["trigger_event_json"],
        R"({"kind":"folder.changed","rootName":"Drop","rootPath":")" + root +
            R"(","triggeredAt":"2026-03-01T12:00:00.123Z","changes":[)"
            R"({"path":"a.txt","kind":"modified"},{"path":"b.txt","kind":"created"}],)"
            R"("summary":{"created":1,"modified":1,"deleted":0,"renamed":0,"matched":2,"ignored":3}})");
}

TEST(ChangedFilesSummary, SpellsOutOneAndMany) {
    EXPECT_EQ(changed_files_summary(1), "1 file changed.");
    EXPECT_EQ(changed_files_summary(2), "2 files changed.");
    EXPECT_EQ(changed_files_summary(0), "0 files changed.");
}

TEST_F(FolderDispatch, GoneDisabledOtherKindMovedOrUnavailableTasksAreSkipped) {
    const auto run = run_of("job", {change("a", FolderChangeKind::Created)});
    auto other = run_of("job", {change("a", FolderChangeKind::Created)});
    other.task.root_dir = "/some/other/folder";
    EXPECT_TRUE(std::holds_alternative<Skipped>(*attempt(other)));
    db.run("UPDATE scheduled_jobs SET enabled = 0");
    EXPECT_TRUE(std::holds_alternative<Skipped>(*attempt(run)));
    db.run("UPDATE scheduled_jobs SET enabled = 1, trigger_kind = 'manual'");
    EXPECT_TRUE(std::holds_alternative<Skipped>(*attempt(run)));
    db.run("UPDATE scheduled_jobs SET trigger_kind = 'folder.changed', trigger_json = "
           "'{\"folderPath\":\"/no/such\",\"include\":[]}'");
    EXPECT_TRUE(std::holds_alternative<Skipped>(*attempt(run)));
    EXPECT_TRUE(std::holds_alternative<Skipped>(*attempt(run_of("deleted", run.changes))));
    EXPECT_EQ(db.dispatch_count(), 0);
}

TEST_F(FolderDispatch, AnOpenDispatchOfAnyOriginDefersByDefault) {
    add_dispatch("open", "running", "manual", "2026-03-01T11:00:00.000Z");
    const auto run = run_of("job", {change("a", FolderChangeKind::Created)});
    EXPECT_TRUE(std::holds_alternative<Deferred>(*attempt(run)));
    db.run("UPDATE scheduled_jobs SET policy_json = '{\"maxConcurrentRuns\":0}'");
    EXPECT_TRUE(std::holds_alternative<Deferred>(*attempt(run)));
    db.run("UPDATE scheduled_jobs SET policy_json = '{\"maxConcurrentRuns\":2}'");
    EXPECT_TRUE(std::holds_alternative<Dispatched>(*attempt(run)));
}

TEST_F(FolderDispatch, TooManyRunsInAnHourPauseTheTask) {
    for (int i = 0; i < 20; ++i) {
        add_dispatch("d" + std::to_string(i), "completed", "folder.changed",
                     "2026-03-01T11:30:00.000Z");
    }
    add_dispatch("cancelled", "cancelled", "folder.changed", "2026-03-01T11:30:00.000Z");
    const auto run = run_of("job", {change("a", FolderChangeKind::Created)});
    auto outcome = attempt(run);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(std::holds_alternative<Skipped>(*outcome));
    EXPECT_EQ(db.query("SELECT enabled, last_error FROM scheduled_jobs"),
              Json::parse(
                  R"([{"enabled":0,"last_error":"The task ran too often, so Vesk paused it."}])"));
    EXPECT_EQ(db.dispatch_count(), 21);
}

TEST_F(FolderDispatch, OldCancelledAndOtherOriginDispatchesDoNotCountPerHour) {
    for (int i = 0; i < 20; ++i) {
        add_dispatch("old" + std::to_string(i), "completed", "folder.changed",
                     "2026-03-01T10:59:00.000Z");
        add_dispatch("c" + std::to_string(i), "cancelled", "folder.changed",
                     "2026-03-01T11:30:00.000Z");
        add_dispatch("m" + std::to_string(i), "completed", "manual", "2026-03-01T11:30:00.000Z");
    }
    EXPECT_TRUE(std::holds_alternative<Dispatched>(
        *attempt(run_of("job", {change("a", FolderChangeKind::Created)}))));
}

// The concurrency check comes first: a task at its limit is deferred, never paused.
TEST_F(FolderDispatch, AtTheConcurrencyLimitATaskIsDeferredNotPaused) {
    for (int i = 0; i < 20; ++i) {
        add_dispatch("d" + std::to_string(i), "pending", "folder.changed",
                     "2026-03-01T11:30:00.000Z");
    }
    EXPECT_TRUE(std::holds_alternative<Deferred>(
        *attempt(run_of("job", {change("a", FolderChangeKind::Created)}))));
    EXPECT_EQ(db.scalar("SELECT enabled FROM scheduled_jobs"), 1);
}

TEST_F(FolderDispatch, TheSameMillisecondTwiceIsDeferred) {
    db.run("UPDATE scheduled_jobs SET policy_json = '{\"maxConcurrentRuns\":5}'");
    const auto run = run_of("job", {change("a", FolderChangeKind::Created)});
    EXPECT_TRUE(std::holds_alternative<Dispatched>(*attempt(run)));
    EXPECT_TRUE(std::holds_alternative<Deferred>(*attempt(run)));
}

TEST_F(FolderDispatch, FlushAnnouncesDispatchesAndRetriesFailuresTwoSecondsLater) {
    add_job("other", "{}");
    PendingRuns runs;
    runs.emplace("job", run_of("job", {change("a", FolderChangeKind::Created)}));
    runs.emplace("other", run_of("other", {change("b", FolderChangeKind::Created)}));
    runs.emplace("later", run_of("later", {change("c", FolderChangeKind::Created)}));
    runs.at("later").due_at = t0 + 1s;
    db.run("CREATE TRIGGER refuse BEFORE INSERT ON scheduled_job_dispatches WHEN NEW.job_id = "
           "'other' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    testing::NoticeRecorder recorder;
    flush_due_runs(recorder.notice(), db.file(), runs, t0, fixed("2026-03-01T12:00:00.000Z"));
    ASSERT_EQ(recorder.ids().size(), 1U);
    EXPECT_EQ(db.query("SELECT id FROM scheduled_job_dispatches")[0]["id"], recorder.ids()[0]);
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs.at("other").due_at, t0 + 2s);
    EXPECT_EQ(runs.at("other").changes.size(), 1U);
    EXPECT_EQ(runs.at("later").due_at, t0 + 1s);
}

} // namespace
} // namespace tarn::jobs::folder_triggers
