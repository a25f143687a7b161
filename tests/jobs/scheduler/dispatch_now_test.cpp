/*
 * Checks runs started by hand, first through queue_manual_dispatch_with_db_path on a bare
 * database, then through the application's commands. The first group looks at the stored row and
 * the errors. The second registers the shared states with a command harness, copies a prepared
 * database to the place where the app looks for it, and checks the replies, the notices and the
 * wake-up signals for the two loops.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/registry.hpp"
#include "jobs/folder_triggers/state.hpp"
#include "jobs/instant.hpp"
#include "jobs/jobs_db.hpp"
#include "jobs/notice_recorder.hpp"
#include "jobs/scheduler/commands.hpp"
#include "jobs/scheduler/dispatch_now.hpp"
#include "jobs/scheduler/manual_dispatch.hpp"
#include "jobs/scheduler/state.hpp"
#include "platform/shell/platform_paths.hpp"
#include "support/command_harness.hpp"

namespace tarn::jobs::scheduler {
namespace {

using namespace std::chrono_literals;

// Freezes the clock at the given text, so the times in a stored row can be compared literally.
Clock fixed(const char* text) {
    const auto instant = testing::instant(text);
    return [instant] { return instant; };
}

class ManualDispatch : public ::testing::Test {
protected:
    testing::JobsDb db;
};

TEST_F(ManualDispatch, InsertsAManualRowForTheTrimmedIdWhateverTheSchedule) {
    // The job is disabled and has no next run, so the scheduler would never pick it; a manual
    // start must work all the same.
    db.add_timed_job("job", std::nullopt, false);
    auto id =
        queue_manual_dispatch_with_db_path(db.file(), "  job\n", fixed("2026-03-01T12:00:00.042Z"));
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(std::regex_match(*id, std::regex("manual-dispatch-[0-9a-f]{32}"))) << *id;
    const auto rows = db.query(
        "SELECT id, job_id, label, job_kind, resource_kind, resource_id, payload_json, "
        "origin_kind, trigger_kind, trigger_event_json, summary, scheduled_for, status FROM "
        "scheduled_job_dispatches");
    ASSERT_EQ(rows.size(), 1U);
    // Both sides are parsed again as plain JSON objects, so the order of the columns does not
    // matter. The payload and the event are strings inside the row and must still match character
    // for character. The due time and the time in the event are both the clock's instant.
    EXPECT_EQ(nlohmann::json::parse(rows[0].dump()),
              nlohmann::json::parse(R"({"id":")" + *id + R"(","job_id":"job","label":"Job job",
        "job_kind":"prompt","resource_kind":"agent","resource_id":null,"payload_json":"{\"p\":1}",
        "origin_kind":"manual","trigger_kind":"manual",
        "trigger_event_json":"{\"actor\":\"user\",\"kind\":\"manual\",\"triggeredAt\":\"2026-03-01T12:00:00.042Z\"}",
        "summary":"Started manually.","scheduled_for":"2026-03-01T12:00:00.042Z","status":"pending"})"));
}

TEST_F(ManualDispatch, UnknownAndBlankIdsAreNotFound) {
    db.add_timed_job("job", std::nullopt);
    // The blank ids are empty once trimmed and get the same answer as an id that no row has.
    for (const char* id : {"", "   ", "other"}) {
        auto result =
            queue_manual_dispatch_with_db_path(db.file(), id, fixed("2026-03-01T12:00:00Z"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Scheduled job not found.");
    }
    EXPECT_EQ(db.dispatch_count(), 0);
}

TEST_F(ManualDispatch, TwoInTheSameMillisecondClash) {
    db.add_timed_job("job", std::nullopt);
    // One frozen clock gives both calls the same job and the same scheduled time. The second
    // insert is refused with an error, not merged into the first row.
    const auto clock = fixed("2026-03-01T12:00:00.000Z");
    ASSERT_TRUE(queue_manual_dispatch_with_db_path(db.file(), "job", clock));
    auto second = queue_manual_dispatch_with_db_path(db.file(), "job", clock);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().starts_with("Failed to queue manual scheduled job dispatch: "))
        << second.error();
    EXPECT_EQ(db.dispatch_count(), 1);
}

// The command harness with the application database prepared where the app keeps it.
class DispatchCommands : public ::testing::Test {
protected:
    void SetUp() override {
        sync = std::make_shared<database::write_gate::SyncRuntimeState>();
        harness.app().manage(sync);
        harness.app().manage(scheduler);
        harness.app().manage(watcher);
        auto path = platform::shell::app_database_path(harness.app().paths());
        ASSERT_TRUE(path);
        // From here on there are two separate files. The helpers of `db` still work on the
        // original, so a test that needs rows the commands can see must write to `database`.
        std::filesystem::copy_file(db.file(), *path);
        database = *path;
    }

    testing::JobsDb db;
    tarn::testing::CommandHarness harness;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync;
    std::shared_ptr<ScheduledJobSchedulerState> scheduler =
        std::make_shared<ScheduledJobSchedulerState>();
    std::shared_ptr<folder_triggers::TaskFolderWatcherState> watcher =
        std::make_shared<folder_triggers::TaskFolderWatcherState>();
    std::filesystem::path database;
};

// Works while background work is off, and announces the row it answers.
TEST_F(DispatchCommands, DispatchNowAnswersTheIdItAnnounces) {
    // Only the database is declared ready here; background work is never switched on in this test.
    sync->set_database_ready(true);
    {
        // The inner block closes this connection before the dispatch opens its own.
        auto connection = *platform::sqlite::Connection::open(database, {});
        tarn::testing::exec(connection,
                            "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind) VALUES "
                            "('job', 'Job', 'prompt', 'manual')");
    }
    testing::NoticeRecorder recorder;
    const auto notice = recorder.notice();
    const auto clock = system_clock();
    // Called directly and not through the harness, so that the test can pass in its own notice.
    // block_on returns when the task has finished, so the recorder can be read without waiting.
    auto id = harness.app().runtime().block_on(
        scheduled_job_dispatch_now(harness.app().paths(), *sync, " job ", notice, clock));
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(recorder.ids(), std::vector<std::string>{*id});
    // The dispatch must have given back its place as a writer by the time it answers.
    EXPECT_EQ(sync->active_writers(), 0U);

    // The same command by name: a failure arrives as a reply that is not ok, with the error text
    // as its value.
    const auto reply = harness.call("scheduled_job_dispatch_now", {{"jobId", "nope"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Scheduled job not found.");
}

TEST_F(DispatchCommands, RefreshCommandsWakeBothLoopsAndAnswerNull) {
    for (const char* command : {"scheduled_jobs_refresh", "playbook_scheduler_refresh"}) {
        const auto reply = harness.call(command);
        ASSERT_TRUE(reply.ok) << reply.value;
        EXPECT_TRUE(reply.value.is_null());
        // Taking a signal uses it up. The third check finds the scheduler's gone, so one refresh
        // leaves one signal, and the second command cannot pass on a leftover from the first.
        EXPECT_TRUE(scheduler->notify()->try_take());
        EXPECT_TRUE(watcher->notify()->try_take());
        EXPECT_FALSE(scheduler->notify()->try_take());
    }
}

TEST_F(DispatchCommands, DispatchNowRefusesAMissingJobIdBeforeRunning) {
    // The arguments are an empty object, and the database is not marked ready in this test. The
    // error still names the argument, so the arguments are checked first.
    const auto reply = harness.call("scheduled_job_dispatch_now", Json::object());
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.get<std::string>().starts_with(
        "invalid args `jobId` for command `scheduled_job_dispatch_now`: "))
        << reply.value;
}

} // namespace
} // namespace tarn::jobs::scheduler
