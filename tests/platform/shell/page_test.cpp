/*
 * Checks two promises of Page: posted work runs in order even when the pool has several threads,
 * and watch callbacks run once when the page ends.
 */
#include "platform/shell/page.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/thread_pool.hpp>

namespace tarn::platform::shell {
namespace {

TEST(Page, WorkRunsInTheOrderPostedOnAManyThreadedPool) {
    boost::asio::thread_pool pool(4);
    auto page = std::make_shared<Page>(pool.get_executor());
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    constexpr int kItems = 200;
    for (int i = 0; i < kItems; ++i) {
        // Items may run on different pool threads, so the lock guards the vector. It does not
        // create the order; that has to come from post. `i` is captured by value because the loop
        // moves on.
        page->post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            if (i == kItems - 1) {
                done.set_value();
            }
        });
    }
    done.get_future().wait();
    // Joining lets the last handler leave before `order` is read without the lock.
    pool.join();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(Page, WatchesRunOnceWhenThePageEndsUnlessDroppedFirst) {
    boost::asio::thread_pool pool(1);
    auto page = std::make_shared<Page>(pool.get_executor());
    int kept = 0;
    int dropped = 0;
    auto keep = page->watch([&] { ++kept; });
    {
        // The callback lasts as long as the returned handle, so leaving this scope removes it
        // before the page ends.
        auto drop = page->watch([&] { ++dropped; });
    }
    EXPECT_FALSE(page->ended());
    page->end();
    page->end();
    EXPECT_TRUE(page->ended());
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);

    int late = 0;
    // Watching a page that has already ended runs the callback at once.
    auto after = page->watch([&] { ++late; });
    EXPECT_EQ(late, 1);
    pool.join();
}

}  // namespace
}  // namespace tarn::platform::shell
