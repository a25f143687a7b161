/*
 * Drives the blocking pool through Boost.Asio's free functions post, dispatch and make_strand, as
 * code holding an ordinary execution context would. Jobs report back through promises, or through
 * plain locals that the test thread reads after such a wait or after the pool is joined. The cases
 * cover handing a job to a free thread, the order of posted and dispatched work, a strand on top
 * of the pool, and the fate of queued jobs after a stop.
 */
#include "platform/runtime/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace tarn::platform::runtime {
namespace {

using namespace std::chrono_literals;

// Runs `work` on the pool and waits for it.
void run_on(BlockingPool& pool, const std::function<void()>& work) {
    std::promise<void> done;
    // The job captures by reference, which holds because this frame stays blocked until the
    // promise is set.
    boost::asio::post(pool, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// A job handed over while a thread is awake after its last job, or while every other thread is
// busy, must never wait for a running job to end.
TEST(BlockingPool, AJobNeverWaitsForARunningOneWhileAThreadIsFree) {
    BlockingPool pool(2);
    // Whether the hand-over goes wrong depends on timing, so one round would prove little.
    for (int round = 0; round < 200; ++round) {
        // A thread has just finished a job and is awake for the next one.
        run_on(pool, [] {});
        std::promise<void> release;
        // A shared_future can be copied, so the job holds its own handle on the release signal.
        auto released = release.get_future().share();
        std::promise<void> held_finished;
        boost::asio::post(pool, [released, &held_finished] {
            released.wait();
            held_finished.set_value();
        });
        std::promise<void> second;
        auto second_ran = second.get_future();
        boost::asio::post(pool, [&second] { second.set_value(); });
        // The first job is still blocked here, as release is set further down, so the second can
        // become ready only on the other thread.
        ASSERT_EQ(second_ran.wait_for(10s), std::future_status::ready)
            << "round " << round << ": the second job waited for the first";
        release.set_value();
        // The held job writes to this round's promise by reference, so the round may not end
        // before it has done so.
        held_finished.get_future().wait();
    }
}

TEST(BlockingPool, DispatchRunsAtOnceOnItsThreadsAndPostAfterTheRunningJob) {
    BlockingPool pool(1);
    std::vector<std::string> order;
    run_on(pool, [&] {
        EXPECT_TRUE(pool.get_executor().running_in_this_thread());
        // On the pool's one thread post can only queue, so "posted" waits for this job to end,
        // while dispatch runs its function inside the call and puts "dispatched" ahead of "job".
        boost::asio::post(pool, [&order] { order.push_back("posted"); });
        boost::asio::dispatch(pool.get_executor(), [&order] { order.push_back("dispatched"); });
        order.push_back("job");
    });
    // This empty job queues behind "posted", so once it has run, the vector is complete and no
    // longer being written.
    run_on(pool, [] {});
    EXPECT_EQ(order, (std::vector<std::string>{"dispatched", "job", "posted"}));
    EXPECT_FALSE(pool.get_executor().running_in_this_thread());
}

TEST(BlockingPool, AStrandOverThePoolRunsItsWorkInOrderOneAtATime) {
    BlockingPool pool(4);
    auto strand = boost::asio::make_strand(boost::asio::any_io_executor(pool.get_executor()));
    std::vector<int> seen;
    // Plain variables on purpose: with four threads, nothing but the strand keeps the jobs from
    // racing on them.
    int running = 0;
    bool overlapped = false;
    std::promise<void> done;
    constexpr int kItems = 500;
    for (int i = 0; i < kItems; ++i) {
        boost::asio::post(strand, [&, i] {
            overlapped = overlapped || ++running > 1;
            seen.push_back(i);
            --running;
            // The strand keeps posting order, so when item 499 runs the other 499 have run before
            // it.
            if (i == kItems - 1) {
                done.set_value();
            }
        });
    }
    done.get_future().wait();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
        ASSERT_EQ(seen[i], i);
    }
}

TEST(BlockingPool, StopLeavesQueuedJobsUnrunAndDestroysThem) {
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> watched = marker;
    bool ran = false;
    {
        BlockingPool pool(1);
        std::promise<void> release;
        auto released = release.get_future().share();
        std::promise<void> started;
        boost::asio::post(pool, [released, &started] {
            started.set_value();
            released.wait();
        });
        // The one thread must be inside the blocking job first; otherwise the next job might be
        // picked up instead of staying queued.
        started.get_future().wait();
        // Moving the marker in makes the queued job its sole owner, so the weak pointer expires
        // exactly when that job is destroyed.
        boost::asio::post(pool, [&ran, marker = std::move(marker)] { ran = true; });
        // Stopping comes before the release, so the thread leaves its job into a pool that has
        // already stopped and takes nothing more.
        pool.stop();
        release.set_value();
        pool.join();
        // Neither stop nor join destroys the queued job; that happens when the pool itself goes at
        // the end of this block.
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watched.expired());
}

// Posts a job holding `marker` to the pool when it is destroyed, as a coroutine frame that ends
// may hand its executor more work.
struct PostsWhenDestroyed {
    BlockingPool* pool;
    std::shared_ptr<int> marker;
    PostsWhenDestroyed(BlockingPool* pool, std::shared_ptr<int> marker)
        : pool(pool), marker(std::move(marker)) {}
    // Asio moves a handler on its way into the queue. Clearing the source's pool pointer leaves
    // one object to post on destruction, not every moved-from shell as well.
    PostsWhenDestroyed(PostsWhenDestroyed&& other) noexcept
        : pool(std::exchange(other.pool, nullptr)), marker(std::move(other.marker)) {}
    ~PostsWhenDestroyed() {
        if (pool != nullptr) {
            boost::asio::post(*pool, [marker = std::move(marker)] {});
        }
    }
};

TEST(BlockingPool, AJobThatPostsAnotherWhenDestroyedLeavesNothingBehind) {
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    std::weak_ptr<int> watched_first = first;
    std::weak_ptr<int> watched_second = second;
    {
        BlockingPool pool(1);
        pool.stop();
        pool.join();
        // No thread is left to run this job, so it is destroyed along with the pool, and its
        // destructor then posts one more job during that teardown. The second weak pointer expires
        // only if this late job is destroyed too.
        boost::asio::post(pool, [first = std::move(first),
                                 posts = PostsWhenDestroyed(&pool, std::move(second))] {});
    }
    EXPECT_TRUE(watched_first.expired());
    EXPECT_TRUE(watched_second.expired());
}

} // namespace
} // namespace tarn::platform::runtime
