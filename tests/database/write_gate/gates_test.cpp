/*
 * Exercises the gates of SyncRuntimeState with coroutines: flags that hold waiters until opened,
 * announcements that wake those registered, and a pause that lets live writers finish and holds
 * new ones. Tests in the fixture start tasks, call run() and then look at bools that the tasks set
 * on finishing, so nothing depends on timing. A writer is counted for as long as its guard lives,
 * whoever holds it. The last test leaves the single thread behind and runs writers and a pauser on
 * four.
 */
#include "database/write_gate/sync_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace tarn::database::write_gate {
namespace {

namespace asio = boost::asio;
using asio::awaitable;

// Drives tasks on one thread, step by step: run() returns once every task is asleep.
class Gates : public ::testing::Test {
protected:
    void run() {
        // Once poll() has run out of work the context stays stopped, and a stopped context would
        // run nothing the next time.
        io_.restart();
        io_.poll();
    }

    // Starts a task that finishes by setting `done`.
    void start(std::function<awaitable<void>()> task, bool& done) {
        asio::co_spawn(
            io_,
            [task = std::move(task), &done]() -> awaitable<void> {
                // An exception skips the next line, so done stays false for a task that failed as
                // well as for one still asleep. The bool is held by reference and has to outlive
                // the task.
                co_await task();
                done = true;
            },
            asio::detached);
    }

    // Starts a writer that keeps its guard in `guards_` once it has one.
    void start_writer(bool& acquired) {
        start(
            [this]() -> awaitable<void> {
                auto guard = co_await state_->acquire_db_write();
                // Kept outside the coroutine, the guard outlives it, and the writer stays counted
                // until the test drops the guard.
                guards_.push_back(std::move(guard));
            },
            acquired);
    }

    void start_pause(bool active, bool& done) {
        start([this, active]() -> awaitable<void> { co_await state_->set_write_pause(active); },
              done);
    }

    asio::io_context io_;
    std::shared_ptr<SyncRuntimeState> state_ = std::make_shared<SyncRuntimeState>();
    std::vector<DbWriteGuard> guards_;
};

// Member pointers to one gate's setter, waiter and getter, so that the same test body runs for
// both flags.
struct FlagGate {
    const char* name;
    void (SyncRuntimeState::*set)(bool);
    awaitable<void> (SyncRuntimeState::*wait)();
    bool (SyncRuntimeState::*get)() const;
};

const FlagGate kFlagGates[] = {
    {"database ready", &SyncRuntimeState::set_database_ready,
     &SyncRuntimeState::wait_for_database_ready, &SyncRuntimeState::database_ready},
    {"background work", &SyncRuntimeState::set_background_work_enabled,
     &SyncRuntimeState::wait_for_background_work_enabled,
     &SyncRuntimeState::background_work_enabled},
};

TEST_F(Gates, FlagGatesHoldWaitersUntilOpened) {
    for (const auto& gate : kFlagGates) {
        SCOPED_TRACE(gate.name);
        // A new state for each gate, since the test begins with a closed one and opens it on the
        // way.
        auto state = std::make_shared<SyncRuntimeState>();
        EXPECT_FALSE(((*state).*gate.get)());
        auto waiter = [&]() -> awaitable<void> { co_await ((*state).*gate.wait)(); };
        bool first = false;
        bool second = false;
        start(waiter, first);
        start(waiter, second);
        run();
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);

        // Closing a closed gate wakes nobody.
        ((*state).*gate.set)(false);
        run();
        EXPECT_FALSE(first);

        ((*state).*gate.set)(true);
        // Opening wakes both waiters, not just the one that came first.
        run();
        EXPECT_TRUE(first);
        EXPECT_TRUE(second);

        bool later = false;
        start(waiter, later);
        run();
        EXPECT_TRUE(later);

        // Closing again stops nobody who is past the gate, but holds new waiters.
        ((*state).*gate.set)(false);
        bool after_close = false;
        start(waiter, after_close);
        run();
        EXPECT_FALSE(after_close);
        ((*state).*gate.set)(true);
        run();
        EXPECT_TRUE(after_close);
    }
}

// A task that registers before it looks at the database hears every write announced after the
// registration, also one that comes before it waits; a write announced earlier wakes nobody.
TEST_F(Gates, AnnouncedWritesWakeWhoRegisteredBefore) {
    state_->announce_write();
    // The two registrations cover both orders: early is asleep when the next write comes, late
    // starts to wait after it.
    auto early = state_->register_for_announced_writes(io_.get_executor());
    auto late = state_->register_for_announced_writes(io_.get_executor());
    bool early_woke = false;
    bool late_woke = false;
    start([&]() -> awaitable<void> { co_await early.wait(); }, early_woke);
    run();
    EXPECT_FALSE(early_woke);

    state_->announce_write();
    start([&]() -> awaitable<void> { co_await late.wait(); }, late_woke);
    run();
    EXPECT_TRUE(early_woke);
    EXPECT_TRUE(late_woke);

    bool after = false;
    // Made after the second write, this registration starts with nothing pending and needs a
    // third.
    auto next = state_->register_for_announced_writes(io_.get_executor());
    start([&]() -> awaitable<void> { co_await next.wait(); }, after);
    run();
    EXPECT_FALSE(after);
    state_->announce_write();
    run();
    EXPECT_TRUE(after);
}

TEST_F(Gates, WritersPassAtOnceWithoutAPause) {
    EXPECT_EQ(state_->write_pause_depth(), 0u);
    bool acquired = false;
    start_writer(acquired);
    run();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(state_->active_writers(), 1u);

    // A moved guard is counted once and released once.
    DbWriteGuard moved = std::move(guards_.back());
    // This destroys the guard that was moved from, which must not lower the count.
    guards_.clear();
    EXPECT_EQ(state_->active_writers(), 1u);
    {
        DbWriteGuard dropped = std::move(moved);
    }
    EXPECT_EQ(state_->active_writers(), 0u);
}

TEST_F(Gates, PauseWaitsForLiveGuardsAndHoldsNewWriters) {
    bool first = false;
    bool second = false;
    start_writer(first);
    start_writer(second);
    run();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(state_->active_writers(), 2u);

    bool paused = false;
    start_pause(true, paused);
    run();
    EXPECT_FALSE(paused);
    // The depth rises at once, before the pause is complete, and that is what holds the third
    // writer below.
    EXPECT_EQ(state_->write_pause_depth(), 1u);

    bool third = false;
    start_writer(third);
    run();
    EXPECT_FALSE(third);

    // The count goes from 2 to 1, and the pause waits for 0.
    guards_.erase(guards_.begin());
    run();
    EXPECT_FALSE(paused);
    guards_.clear();
    run();
    EXPECT_TRUE(paused);
    // The release of the last guard completes the pause and does not let the waiting writer in.
    EXPECT_FALSE(third);
    EXPECT_EQ(state_->active_writers(), 0u);

    bool lifted = false;
    start_pause(false, lifted);
    run();
    EXPECT_TRUE(lifted);
    EXPECT_TRUE(third);
    EXPECT_EQ(state_->active_writers(), 1u);
    EXPECT_EQ(state_->write_pause_depth(), 0u);
}

TEST_F(Gates, TryAcquireGivesNothingWhileAPauseStands) {
    auto guard = state_->try_acquire_db_write();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(state_->active_writers(), 1u);

    // The pause waits for the guard taken without waiting, like any other.
    bool paused = false;
    start_pause(true, paused);
    run();
    EXPECT_FALSE(paused);
    // The pause is still waiting for the guard, yet a new one is refused already, and the refused
    // attempt adds nothing to the count.
    EXPECT_FALSE(state_->try_acquire_db_write().has_value());
    EXPECT_EQ(state_->active_writers(), 1u);
    guard.reset();
    run();
    EXPECT_TRUE(paused);
    EXPECT_EQ(state_->active_writers(), 0u);
    EXPECT_FALSE(state_->try_acquire_db_write().has_value());

    bool lifted = false;
    start_pause(false, lifted);
    run();
    auto after = state_->try_acquire_db_write();
    EXPECT_TRUE(after.has_value());
    EXPECT_EQ(state_->active_writers(), 1u);
}

TEST_F(Gates, PausesNestAndTheLastLiftReleasesWriters) {
    bool holder = false;
    start_writer(holder);
    run();

    bool outer = false;
    bool inner = false;
    start_pause(true, outer);
    run();
    start_pause(true, inner);
    run();
    // The nested pause completes at once, even while the first still waits for the writer.
    EXPECT_FALSE(outer);
    // So a nested pause that returns does not mean that the writers are gone; here one guard is
    // still alive.
    EXPECT_TRUE(inner);
    EXPECT_EQ(state_->write_pause_depth(), 2u);
    guards_.clear();
    run();
    EXPECT_TRUE(outer);

    bool writers[3] = {};
    for (bool& acquired : writers) {
        start_writer(acquired);
    }
    bool lift_one = false;
    // The depth drops from 2 to 1, and the writers stay held until it reaches 0.
    start_pause(false, lift_one);
    run();
    EXPECT_TRUE(lift_one);
    EXPECT_EQ(state_->write_pause_depth(), 1u);
    for (bool acquired : writers) {
        EXPECT_FALSE(acquired);
    }

    bool lift_two = false;
    start_pause(false, lift_two);
    run();
    for (bool acquired : writers) {
        EXPECT_TRUE(acquired);
    }
    EXPECT_EQ(state_->active_writers(), 3u);
}

// A lift at depth 0 completes like any other, so a caller need not know whether a pause stands.
TEST_F(Gates, LiftingWithoutAPauseKeepsTheDepthAtZero) {
    bool lifted = false;
    start_pause(false, lifted);
    run();
    EXPECT_TRUE(lifted);
    EXPECT_EQ(state_->write_pause_depth(), 0u);
}

TEST_F(Gates, CancelledWaitsHoldNothing) {
    bool paused = false;
    start_pause(true, paused);
    run();
    ASSERT_TRUE(paused);

    asio::cancellation_signal writer_cancel;
    asio::cancellation_signal ready_cancel;
    std::exception_ptr writer_error;
    std::exception_ptr ready_error;
    auto state = state_;
    asio::co_spawn(
        io_,
        [state]() -> awaitable<void> { auto guard = co_await state->acquire_db_write(); },
        asio::bind_cancellation_slot(writer_cancel.slot(),
                                     [&](std::exception_ptr e) { writer_error = e; }));
    asio::co_spawn(io_, state->wait_for_database_ready(),
                   asio::bind_cancellation_slot(ready_cancel.slot(),
                                                [&](std::exception_ptr e) { ready_error = e; }));
    // Both tasks have to be asleep in their waits first, so that the signals reach a wait in
    // progress.
    run();
    // Coroutines started with co_spawn react to terminal cancellation by default, and the aborted
    // wait throws out of them as system_error.
    writer_cancel.emit(asio::cancellation_type::terminal);
    ready_cancel.emit(asio::cancellation_type::terminal);
    run();
    for (auto error : {writer_error, ready_error}) {
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), boost::system::system_error);
    }
    EXPECT_EQ(state_->active_writers(), 0u);

    // Lifting the pause and opening the gate find nobody left waiting.
    bool lifted = false;
    start_pause(false, lifted);
    state_->set_database_ready(true);
    run();
    EXPECT_TRUE(lifted);
    // If the cancelled writer were still queued, the lift would have given it a guard.
    EXPECT_EQ(state_->active_writers(), 0u);
}

// Many writers and one pauser on several threads: while a pause stands, no guard is alive.
TEST(GatesUnderLoad, NoWriterHoldsAGuardWhileAPauseStands) {
    constexpr int kWriters = 16;
    constexpr int kWritesEach = 300;
    constexpr int kPauses = 100;
    asio::io_context io;
    auto state = std::make_shared<SyncRuntimeState>();
    // Counted by the writers themselves, as a check that does not rely on the state's own count.
    std::atomic<int> writing{0};
    std::atomic<bool> pause_standing{false};
    std::atomic<int> violations{0};
    std::atomic<int> writes{0};

    for (int w = 0; w < kWriters; ++w) {
        asio::co_spawn(
            io,
            [&]() -> awaitable<void> {
                const auto executor = co_await asio::this_coro::executor;
                for (int i = 0; i < kWritesEach; ++i) {
                    auto guard = co_await state->acquire_db_write();
                    writing.fetch_add(1);
                    // The writer raises writing and then reads the flag; the pauser sets the flag
                    // and then reads writing. The atomics are sequentially consistent, so if the
                    // two overlap, at least one side sees the other and counts a violation.
                    if (pause_standing.load()) {
                        violations.fetch_add(1);
                    }
                    // Gives up the thread with the guard still held, so that pauses can meet live
                    // guards and other tasks run in between.
                    co_await asio::post(executor, asio::use_awaitable);
                    // Lowered before the guard goes at the end of the turn, so writing is never
                    // above the number of live guards.
                    writing.fetch_sub(1);
                    writes.fetch_add(1);
                }
            },
            asio::detached);
    }
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            for (int p = 0; p < kPauses; ++p) {
                co_await state->set_write_pause(true);
                // Set after the pause is complete and cleared before it is lifted, so the flag is
                // true just for the span in which no guard may live.
                pause_standing.store(true);
                if (writing.load() != 0 || state->active_writers() != 0) {
                    violations.fetch_add(1);
                }
                co_await asio::post(executor, asio::use_awaitable);
                pause_standing.store(false);
                co_await state->set_write_pause(false);
                co_await asio::post(executor, asio::use_awaitable);
            }
        },
        asio::detached);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The tasks were spawned before the threads start, so run() has work at once and returns
        // when none is left.
        threads.emplace_back([&] { io.run(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(violations.load(), 0);
    // 16 writers times 300 turns is 4800 writes, so no writer was lost in a wait.
    EXPECT_EQ(writes.load(), kWriters * kWritesEach);
    EXPECT_EQ(state->active_writers(), 0u);
    EXPECT_EQ(state->write_pause_depth(), 0u);
}

}  // namespace
} // namespace tarn::database::write_gate
