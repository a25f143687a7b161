#include <gtest/gtest.h>

#include <thread>

#include "jobs/folder_triggers/folder_tree.hpp"
#include "jobs/folder_triggers/loop.hpp"
#include "jobs/jobs_db.hpp"
#include "jobs/notice_recorder.hpp"
#include "platform/runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace tarn::jobs::folder_triggers {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using jobs::testing::write_file;

// The watcher loop on a real runtime with real inotify watches.
class WatcherLoopTest : public ::testing::Test {
protected:
    void start() {
        runtime.spawn(run_folder_watcher_loop(
            {db.file(), sync, state, recorder.notice(), jobs::system_clock()}));
        sync->set_background_work_enabled(true);
        sync->set_database_ready(true);
    }

    void TearDown() override {
        state->request_stop();
        EXPECT_TRUE(state->wait_idle(10s));
    }

    void add_task(const std::string& id, const fs::path& folder, const std::string& extra = "") {
        Json trigger = {{"folderPath", folder.string()},
                        {"include", Json::array({"**/*.txt"})},
                        {"quietPeriodMs", 1500}};
        auto text = trigger.dump();
        text.pop_back();
        db.add_folder_job(id, text + extra + "}", R"({"maxConcurrentRuns":10})");
    }

    Json dispatches() {
        return db.query("SELECT job_id, summary, trigger_event_json FROM "
                        "scheduled_job_dispatches ORDER BY job_id");
    }

    tarn::testing::TempDir dir;
    testing::JobsDb db;
    testing::NoticeRecorder recorder;
    platform::runtime::Runtime runtime{2, 1};
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync =
        std::make_shared<database::write_gate::SyncRuntimeState>();
    std::shared_ptr<TaskFolderWatcherState> state = std::make_shared<TaskFolderWatcherState>();
};

// Ten thousand new files in a burst become one dispatch, one quiet period after the last.
TEST_F(WatcherLoopTest, ABurstCollapsesIntoOneDispatch) {
    add_task("burst", dir.path());
    start();
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 10000; ++i) {
        write_file(dir.path(), "sub" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt");
    }
    write_file(dir.path(), "noise.bin");
    ASSERT_TRUE(recorder.wait_for(1, 20s));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(recorder.ids().size(), 1U);
    const auto rows = dispatches();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["summary"], "10000 files changed.");
    const auto event = Json::parse(rows[0]["trigger_event_json"].get<std::string>());
    EXPECT_EQ(event["summary"]["created"], 10000);
    EXPECT_EQ(event["changes"].size(), 10000U);
    EXPECT_GE(event["summary"]["ignored"].get<int>(), 1);
}

// Two tasks on one folder written two ways share a watcher and both run; a task on a subfolder
// sees its own changes only.
TEST_F(WatcherLoopTest, TasksOnTheSameFolderShareItsEvents) {
    fs::create_directories(dir.path() / "inner");
    add_task("first", dir.path());
    add_task("second", dir.path() / "inner" / "..");
    add_task("inner", dir.path() / "inner");
    start();
    std::this_thread::sleep_for(500ms);
    write_file(dir.path(), "top.txt");
    ASSERT_TRUE(recorder.wait_for(2, 10s));
    std::this_thread::sleep_for(2000ms);
    const auto rows = dispatches();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0]["job_id"], "first");
    EXPECT_EQ(rows[1]["job_id"], "second");
    write_file(dir.path(), "inner/deep.txt");
    ASSERT_TRUE(recorder.wait_for(5, 10s));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM scheduled_job_dispatches WHERE job_id = 'inner'"), 1);
}

// A folder that vanishes is dropped at dispatch; after a refresh the row is marked, and when
// the folder is back another refresh watches it again.
TEST_F(WatcherLoopTest, AVanishedFolderIsMarkedAndWatchedAgainWhenItReturns) {
    const auto folder = dir.path() / "box";
    write_file(folder, "a.txt");
    add_task("box", folder, R"(,"changeKinds":["created","deleted"])");
    start();
    std::this_thread::sleep_for(500ms);
    fs::remove_all(folder);
    std::this_thread::sleep_for(2500ms);
    // A refresh is taken up by the watcher's own thread: wait for the row to follow it.
    const auto last_error_becomes = [&](const Json& expected) {
        for (int tries = 0; tries < 200; ++tries) {
            if (db.scalar("SELECT last_error FROM scheduled_jobs") == expected) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    state->refresh();
    EXPECT_TRUE(last_error_becomes("Folder is unavailable."));
    EXPECT_EQ(db.dispatch_count(), 0);
    write_file(folder, "b.txt");
    state->refresh();
    EXPECT_TRUE(last_error_becomes(nullptr));
    write_file(folder, "c.txt");
    ASSERT_TRUE(recorder.wait_for(1, 10s));
    EXPECT_EQ(dispatches()[0]["summary"], "1 file changed.");
}

// Changes while background work is off are handled once it is on again.
TEST_F(WatcherLoopTest, ChangesWaitForTheGates) {
    add_task("gated", dir.path());
    start();
    std::this_thread::sleep_for(500ms);
    sync->set_background_work_enabled(false);
    std::this_thread::sleep_for(100ms);
    write_file(dir.path(), "while-off.txt");
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(db.dispatch_count(), 0);
    sync->set_background_work_enabled(true);
    ASSERT_TRUE(recorder.wait_for(1, 10s));
}

} // namespace
} // namespace tarn::jobs::folder_triggers
