/*
 * Tests the coroutine runtime from a plain test thread. A task given to block_on brings its result
 * or exception back to the caller, while spawned tasks report through promises that are awaited
 * with a time limit, so a failure there ends the test instead of hanging it. Inside a task,
 * run_blocking hands a step to the blocking pool and the task then resumes on its own strand. The
 * last case stands apart: it checks post_to_main by iterating GLib's default main context by hand.
 */
#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

namespace tarn::platform::runtime {
namespace {

using boost::asio::awaitable;
using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

awaitable<int> add(int a, int b) {
    co_return a + b;
}

// A result that can be moved but not copied, so block_on has to move it all the way out.
awaitable<std::unique_ptr<std::string>> boxed(std::string text) {
    co_return std::make_unique<std::string>(std::move(text));
}

awaitable<int> failing() {
    throw std::runtime_error("task failed");
    // Never reached, but a co_return makes this function a coroutine. Without it the exception
    // would leave the call to failing() itself, before block_on had a task to run.
    co_return 0;
}

TEST(Runtime, BlockOnReturnsTheTaskResult) {
    Runtime runtime(2, 1);
    EXPECT_EQ(runtime.block_on(add(2, 3)), 5);
    auto text = runtime.block_on(boxed("moved"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "moved");

    std::atomic<bool> ran{false};
    runtime.block_on([](std::atomic<bool>& flag) -> awaitable<void> {
        flag = true;
        co_return;
    }(ran));
    EXPECT_TRUE(ran.load());
}

TEST(Runtime, BlockOnRethrowsTheTaskException) {
    Runtime runtime(2, 1);
    EXPECT_THROW(
        {
            try {
                runtime.block_on(failing());
            } catch (const std::runtime_error& error) {
                // EXPECT_THROW checks the type alone, so the message is compared here and the
                // exception thrown on for the outer check.
                EXPECT_STREQ(error.what(), "task failed");
                throw;
            }
        },
        std::runtime_error);
    // The runtime keeps working afterwards.
    EXPECT_EQ(runtime.block_on(add(1, 1)), 2);
}

TEST(Runtime, BlockOnRunsTheTaskOnARuntimeThread) {
    Runtime runtime(2, 1);
    const auto task_thread = runtime.block_on(
        []() -> awaitable<std::thread::id> { co_return std::this_thread::get_id(); }());
    EXPECT_NE(task_thread, std::this_thread::get_id());
}

TEST(Runtime, RunBlockingRunsOnThePoolAndResumesOnTheRuntime) {
    Runtime runtime(2, 2);
    // The defaults are the opposite of what is expected, so a field that is never assigned fails
    // its check.
    struct Seen {
        bool work_on_pool = false;
        bool resumed_on_pool = true;
        bool resumed_on_its_strand = false;
        bool strand_of_the_runtime = false;
        int value = 0;
    };
    const Seen seen = runtime.block_on([](Runtime& rt) -> awaitable<Seen> {
        Seen result;
        // Taken before the hop to the pool, to be compared with the executor the task finds
        // afterwards.
        const auto own = co_await boost::asio::this_coro::executor;
        // The references point into this coroutine's frame, which stays suspended and alive until
        // the work has finished.
        result.value = co_await rt.run_blocking([&rt, &result] {
            result.work_on_pool = rt.blocking_pool().get_executor().running_in_this_thread();
            return 41 + 1;
        });
        result.resumed_on_pool = rt.blocking_pool().get_executor().running_in_this_thread();
        const auto resumed = co_await boost::asio::this_coro::executor;
        // target gives null unless the type-erased executor holds exactly this strand type, hence
        // the null checks before each use below.
        const auto* strand = resumed.target<Strand>();
        result.resumed_on_its_strand =
            resumed == own && strand != nullptr && strand->running_in_this_thread();
        // Being on some strand is not enough: its inner executor must be the runtime's own.
        result.strand_of_the_runtime =
            strand != nullptr && strand->get_inner_executor() == rt.executor();
        co_return result;
    }(runtime));
    EXPECT_TRUE(seen.work_on_pool);
    EXPECT_FALSE(seen.resumed_on_pool);
    EXPECT_TRUE(seen.resumed_on_its_strand);
    EXPECT_TRUE(seen.strand_of_the_runtime);
    EXPECT_EQ(seen.value, 42);
}

TEST(Runtime, RunBlockingHandlesVoidAndExceptions) {
    Runtime runtime(2, 1);
    std::atomic<int> calls{0};
    runtime.block_on([](Runtime& rt, std::atomic<int>& count) -> awaitable<void> {
        co_await rt.run_blocking([&count] { ++count; });
    }(runtime, calls));
    EXPECT_EQ(calls.load(), 1);

    const std::string caught = runtime.block_on([](Runtime& rt) -> awaitable<std::string> {
        try {
            // The return type is spelled out because a body that only throws would be deduced as
            // void. The exception is raised on a pool thread and has to surface at this co_await.
            co_await rt.run_blocking([]() -> int { throw std::runtime_error("blocking failed"); });
        } catch (const std::runtime_error& error) {
            co_return error.what();
        }
        co_return "no exception";
    }(runtime));
    EXPECT_EQ(caught, "blocking failed");
}

TEST(Runtime, SpawnedTasksRunConcurrently) {
    Runtime runtime(2, 1);
    // Each task waits for the other: both finish only if they run at the same time.
    std::promise<void> first_ready;
    std::promise<void> second_ready;
    std::promise<void> both_done_first;
    std::promise<void> both_done_second;
    auto meet = [](std::promise<void>& mine, std::shared_future<void> theirs,
                   std::promise<void>& done) -> awaitable<void> {
        mine.set_value();
        // This wait blocks the thread instead of suspending the coroutine, so each task occupies
        // one of the two workers. Were both tasks run by one thread, the first would wait forever
        // for a signal that the second never gets to send.
        theirs.wait();
        done.set_value();
        co_return;
    };
    runtime.spawn(meet(first_ready, second_ready.get_future().share(), both_done_first));
    runtime.spawn(meet(second_ready, first_ready.get_future().share(), both_done_second));
    // Taking the future after the spawn loses nothing, as a promise keeps a value that was set
    // earlier.
    auto first = both_done_first.get_future();
    auto second = both_done_second.get_future();
    EXPECT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Both sides of `&&` hold the worker for a while before each step; on a strand of its own the
// task's steps never overlap, however many workers the runtime has.
TEST(Runtime, TheStepsOfASpawnedTaskNeverRunAtOnce) {
    Runtime runtime(4, 1);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    auto side = [](std::atomic<int>& in, std::atomic<bool>& overlap) -> awaitable<void> {
        for (int step = 0; step < 20; ++step) {
            // The counter stays raised through the sleep, so a second worker entering in those 2
            // ms would see 2 and record the overlap.
            if (++in > 1) {
                overlap = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --in;
            // Posting to the task's own executor ends the current handler and lets the other side
            // in, so the two sides take turns. That makes 40 steps in all, each a fresh chance for
            // an overlap to show.
            co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                       boost::asio::use_awaitable);
        }
    };
    // Everything is passed as a parameter because parameters are kept in the coroutine frame. The
    // lambda object is a temporary that ends with this statement, so captures could be gone while
    // the spawned task still runs.
    runtime.spawn([](auto side, std::atomic<int>& in, std::atomic<bool>& overlap,
                     std::promise<void>& finished) -> awaitable<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        // The joined await completes once both sides have finished their 20 steps, so the promise
        // is not set early.
        co_await (side(in, overlap) && side(in, overlap));
        finished.set_value();
    }(side, inside, overlapped, done));
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(overlapped.load());
}

TEST(Runtime, SpawnedTaskExceptionIsDroppedAndTheRuntimeGoesOn) {
    Runtime runtime(2, 1);
    runtime.spawn([]() -> awaitable<void> {
        throw std::runtime_error("escaped");
        // Unreachable, but it makes the lambda a coroutine, so the exception rises inside the
        // spawned task and not in this call.
        co_return;
    }());
    std::promise<int> after;
    // A second task delivering its value shows that the escaped exception did not take the runtime
    // down.
    runtime.spawn([](std::promise<int>& out) -> awaitable<void> {
        out.set_value(7);
        co_return;
    }(after));
    auto value = after.get_future();
    ASSERT_EQ(value.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(value.get(), 7);
}

TEST(Runtime, ShutdownJoinsAndMayBeRepeated) {
    Runtime runtime(3, 2);
    EXPECT_EQ(runtime.block_on(add(20, 22)), 42);
    runtime.shutdown();
    // The destructor follows as well, so it too has to cope with a runtime that is already shut
    // down.
    runtime.shutdown();
}

} // namespace
// Work posted from a worker runs where the default main context is iterated, also while no
// loop runs and the worker could take the context itself: GTK and WebKit objects live there.
TEST(Runtime, PostedWorkRunsOnTheMainLoopNeverOnThePostingThread) {
    // A default id equals that of no running thread, so it means "not run yet" in the check after
    // the join.
    std::thread::id ran_on;
    std::thread worker(
        [&ran_on] { post_to_main([&ran_on] { ran_on = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_EQ(ran_on, std::thread::id()) << "ran on the posting thread";
    // With FALSE an iteration returns at once when nothing is pending, so the loop drains the
    // queued work on this thread and ends, even if nothing was posted.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

} // namespace tarn::platform::runtime
