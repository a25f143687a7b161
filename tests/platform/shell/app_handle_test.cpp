/*
 * Checks that the application handle answers calls made on its main thread and that a debug build
 * dies when they come from a second thread.
 */
#include "platform/shell/app.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_app.hpp"

namespace tarn::platform::shell {
namespace {

TEST(AppHandle, MainThreadOnlyCallsAnswerOnTheMainThread) {
    testing::TestApp app;
    EXPECT_EQ(app.handle().window("no such window"), nullptr);
}

#ifndef NDEBUG
// A debug build stops at once when a main-thread-only call comes from another thread.
TEST(AppHandleDeathTest, MainThreadOnlyCallsFromAnotherThreadStopADebugBuild) {
    // This style re-executes the test binary for each death check, so the child does not start as
    // a fork of a process with threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto from_other_thread = [](const auto& call) {
        testing::TestApp app;
        std::thread([&] { call(app.handle()); }).join();
    };
    EXPECT_DEATH(from_other_thread([](const AppHandle& handle) { handle.window("main"); }),
                 "on_main_thread");
    EXPECT_DEATH(from_other_thread([](const AppHandle& handle) { handle.events(); }),
                 "on_main_thread");
}
#endif

} // namespace
} // namespace tarn::platform::shell
