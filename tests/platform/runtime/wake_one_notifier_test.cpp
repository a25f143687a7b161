/*
 * Tests a notifier that keeps at most one permit: a wait yields true when it got the permit and
 * false when its time ran out.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::platform::runtime {
namespace {

using namespace std::chrono_literals;

TEST(WakeOneNotifier, KeepsOnePermitForTheNextWait) {
    Runtime runtime(2, 1);
    WakeOneNotifier notifier;
    EXPECT_FALSE(runtime.block_on(notifier.wait_for(20ms)));
    // With nobody waiting, three notifies add up to one permit: the 5 s wait takes it, and the 20
    // ms wait after it times out.
    notifier.notify_one();
    notifier.notify_one();
    notifier.notify_one();
    EXPECT_TRUE(runtime.block_on(notifier.wait_for(5s)));
    EXPECT_FALSE(runtime.block_on(notifier.wait_for(20ms)));
}

// A wait that timed out leaves nothing behind that could swallow a later notify.
TEST(WakeOneNotifier, AWaitThatTimedOutDoesNotTakeALaterPermit) {
    Runtime runtime(2, 1);
    WakeOneNotifier notifier;
    EXPECT_FALSE(runtime.block_on(notifier.wait_for(10ms)));
    notifier.notify_one();
    EXPECT_TRUE(notifier.try_take());
    EXPECT_FALSE(notifier.try_take());
}

TEST(WakeOneNotifier, ANotifyEndsAWaitUnderWay) {
    Runtime runtime(2, 1);
    WakeOneNotifier notifier;
    std::thread later([&] {
        // The delay gives the wait below time to begin before the notify arrives.
        std::this_thread::sleep_for(50ms);
        notifier.notify_one();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(runtime.block_on(notifier.wait_for(30s)));
    // Ten seconds lies well below the 30 s limit, so the wait was ended by the notify and not by
    // its timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    later.join();
}

} // namespace
} // namespace tarn::platform::runtime
