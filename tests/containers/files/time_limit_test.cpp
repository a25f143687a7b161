/*
 * Runs a grep through a shell script that stands in for the engine and never answers, and checks
 * both ends of the time limit: the script's child process dies on the host, and a second engine
 * call goes out to end the grep in the container.
 */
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

// An engine whose grep never answers: it starts a sleeper, notes its id and waits for it.
TEST(ContainerToolTimeLimit, AGrepPastItsLimitFailsAndEndsTheEngineWithWhatItStarted) {
    testing::TempDir folder;
    const auto engine = folder / "engine";
    const auto pid_file = folder / "sleeper.pid";
    // The third argument is the program to run in "exec <container> grep", so other calls return
    // at once. Without the wait the script would exit by itself and no limit would be reached.
    testing::write_fake_engine(engine, "[ \"$3\" = grep ] || exit 0; sleep 30 & echo $! > '" +
                                           pid_file.string() + "'; wait");
    runtime::ContainerInfo container;
    container.container_name = "vesk-tarn-test";
    container.runtime_bin = engine.string();
    container.workspace_host = folder.path().string();
    container.workspace_container = "/workspace";

    auto result = grep_in_container(container, "x", folder.path().string(), std::nullopt, false,
                                    std::chrono::milliseconds(300));

    // Running out of time is a tool answer with success unset, not an error of the call.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->output, "grep timed out after 300ms");
    const pid_t sleeper = std::stoi(testing::read_file(pid_file));
    // Polls for about 2 seconds, well short of the sleeper's 30, so a process that is gone was
    // ended and did not just finish.
    for (int waited = 0; testing::process_alive(sleeper) && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(testing::process_alive(sleeper));
    // The grep is also ended inside the container, by a second exec that does not wait.
    const auto ended_inside = [&engine] {
        // The leading line break ties the match to the start of a logged call.
        return testing::fake_engine_calls(engine).find("\nexec vesk-tarn-test sh -c ") !=
               std::string::npos;
    };
    for (int waited = 0; !ended_inside() && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended_inside());
}

} // namespace
} // namespace tarn::containers::files
