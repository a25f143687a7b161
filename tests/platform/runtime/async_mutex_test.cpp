#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>

#include "platform/runtime/async_mutex.hpp"

namespace tarn::platform::runtime {
namespace {

namespace asio = boost::asio;

struct Counter {
    int value = 0;
    int inside = 0;
    int most_inside = 0;
};

// Many tasks on several threads each hold the lock across a suspension: they never overlap and
// no increment is lost.
TEST(AsyncMutex, TasksHoldingTheLockNeverOverlap) {
    asio::thread_pool pool(4);
    AsyncMutex<Counter> counter(pool.get_executor());
    constexpr int kTasks = 200;
    std::atomic<int> finished = 0;
    for (int task = 0; task < kTasks; ++task) {
        asio::co_spawn(
            pool,
            [&]() -> asio::awaitable<void> {
                auto guard = co_await counter.lock();
                guard->inside += 1;
                guard->most_inside = std::max(guard->most_inside, guard->inside);
                const int seen = guard->value;
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                guard->value = seen + 1;
                guard->inside -= 1;
                finished += 1;
            },
            asio::detached);
    }
    pool.join();
    EXPECT_EQ(finished, kTasks);
    asio::io_context context;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await counter.lock();
            EXPECT_EQ(guard->value, kTasks);
            EXPECT_EQ(guard->most_inside, 1);
        },
        asio::detached);
    context.run();
}

// The second task waits while the first holds the lock; the first, asking again after its early
// unlock, queues behind it.
TEST(AsyncMutex, AnEarlyUnlockLetsTheWaitingTaskInFirst) {
    asio::io_context context;
    AsyncMutex<int> value(context.get_executor(), 0);
    std::vector<int> order;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto first = co_await value.lock();
            order.push_back(1);
            // The other task starts and waits for the lock meanwhile.
            co_await asio::post(context, asio::use_awaitable);
            first.unlock();
            auto again = co_await value.lock();
            order.push_back(3);
        },
        asio::detached);
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            auto second = co_await value.lock();
            order.push_back(2);
        },
        asio::detached);
    context.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace tarn::platform::runtime
