/*
 * Stops a running session and checks that the processes and home folder noted beforehand are gone.
 */
#include <unistd.h>

#include <algorithm>

#include "app_test.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

using HarnessTest = AppTest;

TEST_F(HarnessTest, StoppingTheSessionLeavesNoProcessAndNoFolder) {
    const auto processes = session().processes();
    ASSERT_TRUE(std::ranges::count(processes, session().app_pid()) == 1)
        << "the program runs below the test process";
    ASSERT_GE(processes.size(), 4u) << "bus, driver, program and its web processes";
    const auto home = session().desktop().home();
    ASSERT_TRUE(std::filesystem::exists(home));

    session().stop();
    for (pid_t pid : processes) {
        EXPECT_FALSE(testing::process_alive(pid)) << "process " << pid << " outlived the session";
    }
    // Looks again from the test process down, which also catches a child started after the list
    // above was taken.
    EXPECT_EQ(testing::descendants_of(::getpid()), std::vector<pid_t>{});
    EXPECT_FALSE(std::filesystem::exists(home));
}

} // namespace
} // namespace tarn::e2e
