/*
 * Starts the app's binary again with the link as its argument, in the running app's environment,
 * and expects it to exit with 0 within 30 seconds.
 */
#include "sign_in_link.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace tarn::e2e {

void open_sign_in_link(const testing::AppSession& app, std::string_view code) {
    using namespace std::chrono_literals;
    const std::string link = "vesktarn://auth/callback?code=" + std::string(code);
    auto launch = testing::ChildProcess::spawn(
        {.argv = {TARN_APP_BINARY, link},
         .environment = app.environment(),
         .log_file = app.desktop().logs_dir() / "sign-in-link.log"});
    // Ends this function alone; the caller carries on.
    ASSERT_TRUE(launch) << launch.error();
    EXPECT_EQ(launch->wait_for_exit(30s), 0);
}

} // namespace tarn::e2e
