#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "containers/fake_engine.hpp"
#include "containers/files/grep.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::files {
namespace {

// An engine that never answers: it starts a sleeper, notes its id and waits for it.
TEST(ContainerToolTimeLimit, AGrepPastItsLimitFailsAndEndsTheEngineWithWhatItStarted) {
    testing::TempDir folder;
    const auto engine = folder / "engine";
    const auto pid_file = folder / "sleeper.pid";
    testing::write_fake_engine(engine,
                               "sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
    runtime::ContainerInfo container;
    container.container_name = "vesk-tarn-test";
    container.runtime_bin = engine.string();
    container.workspace_host = folder.path().string();
    container.workspace_container = "/workspace";

    auto result = grep_in_container(container, "x", folder.path().string(), std::nullopt, false,
                                    std::chrono::milliseconds(300));

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->output, "grep timed out after 300ms");
    const pid_t sleeper = std::stoi(testing::read_file(pid_file));
    for (int waited = 0; testing::process_alive(sleeper) && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(testing::process_alive(sleeper));
}

} // namespace
} // namespace tarn::containers::files
