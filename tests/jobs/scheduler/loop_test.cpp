#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "jobs/instant.hpp"
#include "jobs/jobs_db.hpp"
#include "jobs/notice_recorder.hpp"
#include "jobs/scheduler/loop.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::jobs::scheduler {
namespace {

using namespace std::chrono_literals;

// The scheduler loop on a real runtime, with its own clock the test moves.
class SchedulerLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_clock("2026-03-01T12:00:00.000Z");
        const Clock clock = [this] {
            ++clock_reads;
            return std::chrono::system_clock::time_point(
                std::chrono::system_clock::duration(now.load()));
        };
        runtime.spawn(run_scheduler_loop({db.file(), sync, state, recorder.notice(), clock}));
    }

    void TearDown() override {
        open_gates();
        state->request_stop();
        EXPECT_TRUE(state->wait_idle(5s));
    }

    void set_clock(const char* text) {
        now.store(testing::instant(text).time_since_epoch().count());
    }

    // True once the loop has made `count` passes (false after 5 s).
    bool passes_reach(int count) {
        for (int waited = 0; clock_reads.load() < count && waited < 250; ++waited) {
            std::this_thread::sleep_for(20ms);
        }
        return clock_reads.load() >= count;
    }

    void open_gates() {
        sync->set_background_work_enabled(true);
        sync->set_database_ready(true);
    }

    testing::JobsDb db;
    testing::NoticeRecorder recorder;
    std::atomic<std::chrono::system_clock::rep> now{0};
    std::atomic<int> clock_reads{0}; // one per pass
    platform::runtime::Runtime runtime{2, 1};
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync =
        std::make_shared<database::write_gate::SyncRuntimeState>();
    std::shared_ptr<ScheduledJobSchedulerState> state =
        std::make_shared<ScheduledJobSchedulerState>();
};

TEST_F(SchedulerLoopTest, WaitsForBothGatesThenAnnouncesEachNewDispatchOnce) {
    db.add_timed_job("a", "2026-03-01T11:00:00.000Z");
    db.add_timed_job("b", "2026-03-01T11:30:00.000Z");
    sync->set_database_ready(true);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(db.dispatch_count(), 0);
    sync->set_database_ready(false);
    sync->set_background_work_enabled(true);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(db.dispatch_count(), 0);
    sync->set_database_ready(true);
    ASSERT_TRUE(recorder.wait_for(2, 5s));
    const auto stored = db.query("SELECT id FROM scheduled_job_dispatches ORDER BY rowid");
    ASSERT_EQ(stored.size(), 2U);
    EXPECT_EQ(recorder.ids(), (std::vector<std::string>{stored[0]["id"], stored[1]["id"]}));
    // The pass right after finds nothing new and sends nothing more.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.ids().size(), 2U);
}

// Nothing is due for 30 seconds; the clock moves on and a refresh makes the loop look at once.
TEST_F(SchedulerLoopTest, ARefreshEndsALongWait) {
    db.add_timed_job("later", "2026-03-01T12:10:00.000Z");
    open_gates();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(db.dispatch_count(), 0);
    set_clock("2026-03-01T12:10:00.000Z");
    state->refresh();
    ASSERT_TRUE(recorder.wait_for(1, 5s));
    EXPECT_EQ(db.dispatch_count(), 1);
}

// A refresh sent while no wait is under way is kept for the next wait.
TEST_F(SchedulerLoopTest, ARefreshBeforeTheWaitIsKept) {
    open_gates();
    std::this_thread::sleep_for(300ms);
    db.add_timed_job("now", "2026-03-01T12:00:00.000Z");
    state->refresh();
    state->refresh();
    state->refresh();
    ASSERT_TRUE(recorder.wait_for(1, 5s));
}

// A pass is a database writer: it waits while the interface holds a write pause.
TEST_F(SchedulerLoopTest, APassWaitsOutAWritePause) {
    db.add_timed_job("due", "2026-03-01T11:00:00.000Z");
    runtime.block_on(sync->set_write_pause(true));
    open_gates();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(db.dispatch_count(), 0);
    runtime.block_on(sync->set_write_pause(false));
    ASSERT_TRUE(recorder.wait_for(1, 5s));
    EXPECT_EQ(db.dispatch_count(), 1);
}

// A next run beyond what nanoseconds since 1970 can count is a long wait, not a loop that
// passes again at once.
TEST_F(SchedulerLoopTest, ARunCenturiesAheadIsWaitedForWithoutSpinning) {
    db.add_timed_job("far", "9999-12-31T23:59:59.999Z");
    open_gates();
    ASSERT_TRUE(passes_reach(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(clock_reads.load(), 1);
    EXPECT_EQ(db.dispatch_count(), 0);
    // A refresh still ends the wait.
    state->refresh();
    ASSERT_TRUE(passes_reach(2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(clock_reads.load(), 2);
}

// Quit does not wait for a loop that holds nothing; once stopped, no pass runs.
TEST_F(SchedulerLoopTest, AStopNeedsNoWaitAtAClosedGateAndEndsThePasses) {
    db.add_timed_job("due", "2026-03-01T11:00:00.000Z");
    state->request_stop();
    EXPECT_TRUE(state->wait_idle(0ms));
    EXPECT_FALSE(state->begin_work());
    open_gates();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(db.dispatch_count(), 0);
}

} // namespace
} // namespace tarn::jobs::scheduler
