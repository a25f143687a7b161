#include <gtest/gtest.h>

#include <thread>

#include "database/app_db.hpp"
#include "jobs/folder_triggers/setup.hpp"
#include "jobs/folder_triggers/state.hpp"
#include "jobs/scheduler/setup.hpp"
#include "jobs/scheduler/state.hpp"
#include "jobs/shutdown.hpp"
#include "platform/shell/platform_paths.hpp"
#include "support/command_harness.hpp"
#include "support/sync_test_db.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::jobs {
namespace {

using namespace std::chrono_literals;

// The set-up steps start both loops on the application database; quit stops them.
TEST(DispatcherSetup, StartsBothLoopsOnTheAppDatabaseAndStopsThemAtQuit) {
    tarn::testing::CommandHarness harness;
    const auto database = platform::shell::app_database_path(harness.app().paths());
    ASSERT_TRUE(database) << database.error();
    ASSERT_TRUE(database::app_db_prepare(*database, false, sync::capture::rebuild_sync_capture));
    auto sync = std::make_shared<database::write_gate::SyncRuntimeState>();
    scheduler::start_time_scheduler(harness.app(), sync);
    folder_triggers::start_folder_watcher(harness.app(), sync);
    auto scheduler_state = harness.app().state<scheduler::ScheduledJobSchedulerState>();
    auto watcher_state = harness.app().state<folder_triggers::TaskFolderWatcherState>();
    ASSERT_TRUE(scheduler_state);
    ASSERT_TRUE(watcher_state);

    auto connection = *platform::sqlite::Connection::open(*database, {});
    tarn::testing::exec(connection,
                        "INSERT INTO scheduled_jobs (id, label, job_kind, "
                        "trigger_kind, cron_expression, next_run_at) VALUES ('j', "
                        "'Job', 'prompt', 'cron', '* * * * *', '2020-01-01T00:00:00Z')");
    sync->set_background_work_enabled(true);
    sync->set_database_ready(true);
    Json count = 0;
    for (int i = 0; i < 100 && count == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        count = tarn::testing::scalar(connection, "SELECT COUNT(*) FROM scheduled_job_dispatches");
    }
    EXPECT_EQ(count, 1);

    stop_dispatchers(harness.app(), 5s);
    EXPECT_TRUE(scheduler_state->stop_requested());
    EXPECT_TRUE(watcher_state->stop_requested());
    EXPECT_FALSE(scheduler_state->begin_work());
    EXPECT_FALSE(watcher_state->begin_work());
    tarn::testing::exec(connection, "UPDATE scheduled_jobs SET next_run_at = "
                                    "'2020-01-02T00:00:00Z'");
    scheduler_state->refresh();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(tarn::testing::scalar(connection, "SELECT COUNT(*) FROM scheduled_job_dispatches"),
              1);
}

} // namespace
} // namespace tarn::jobs
