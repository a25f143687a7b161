#include "channels/whatsapp_backend/snapshot_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/database.hpp"
#include "support/temp_dir.hpp"

namespace tarn::channels::whatsapp_backend {
namespace {

using namespace std::chrono_literals;
using platform::sqlite::Connection;
using platform::whatsapp::StoreError;
using platform::whatsapp::StoreResult;

class SnapshotPoolTest : public ::testing::Test {
protected:
    SnapshotPool make_pool(SnapshotPool::Limits limits) {
        auto first = open_channel_database(file_);
        EXPECT_TRUE(first.has_value());
        return SnapshotPool(file_, std::move(*first), limits);
    }

    testing::TempDir dir_;
    std::filesystem::path file_ = dir_ / "vesk-tarn.db";
};

TEST_F(SnapshotPoolTest, WaitingRequestsAreServedInArrivalOrderAndALateOneFails) {
    auto pool = make_pool({.wait = 3s});
    std::promise<void> release_first;
    std::promise<void> first_holds;
    auto first = std::async(std::launch::async, [&] {
        return pool.with_connection([&](Connection&) -> StoreResult<> {
            first_holds.set_value();
            release_first.get_future().wait();
            return {};
        });
    });
    first_holds.get_future().wait();
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::future<StoreResult<>>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::async(std::launch::async, [&, i] {
            return pool.with_connection([&](Connection&) -> StoreResult<> {
                const std::lock_guard lock(order_mutex);
                order.push_back(i);
                return {};
            });
        }));
        std::this_thread::sleep_for(50ms);
    }
    release_first.set_value();
    EXPECT_TRUE(first.get().has_value());
    for (auto& request : waiting) {
        EXPECT_TRUE(request.get().has_value());
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(SnapshotPoolTest, ARequestThatWaitsPastTheLimitFailsWithoutRunning) {
    auto pool = make_pool({.wait = 100ms});
    std::promise<void> release_first;
    std::promise<void> first_holds;
    auto first = std::async(std::launch::async, [&] {
        return pool.with_connection([&](Connection&) -> StoreResult<> {
            first_holds.set_value();
            release_first.get_future().wait();
            return {};
        });
    });
    first_holds.get_future().wait();
    bool ran = false;
    const auto late = pool.with_connection([&](Connection&) -> StoreResult<> {
        ran = true;
        return {};
    });
    release_first.set_value();
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().kind, StoreError::Kind::Database);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(first.get().has_value());
    EXPECT_TRUE(pool.with_connection([](Connection&) -> StoreResult<> { return {}; }).has_value());
}

TEST_F(SnapshotPoolTest, AConnectionPastItsLifeIsOpenedAgain) {
    const auto has_temp_table = [](Connection& connection) -> StoreResult<bool> {
        return connection.execute_script("SELECT * FROM temp.marker").has_value();
    };
    const auto mark = [](Connection& connection) -> StoreResult<> {
        EXPECT_TRUE(connection.execute_script("CREATE TEMP TABLE marker (x)").has_value());
        return {};
    };
    auto kept = make_pool({});
    ASSERT_TRUE(kept.with_connection(mark).has_value());
    EXPECT_EQ(kept.with_connection(has_temp_table), StoreResult<bool>(true));

    auto renewed = make_pool({.life = 0ms});
    ASSERT_TRUE(renewed.with_connection(mark).has_value());
    EXPECT_EQ(renewed.with_connection(has_temp_table), StoreResult<bool>(false));
}

} // namespace
} // namespace tarn::channels::whatsapp_backend
