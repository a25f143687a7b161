/*
 * Starts real child processes through sh and checks what comes back: a status for run_and_wait, an
 * error text when the program does not exist, and a file in a temporary directory where the effect
 * has to be seen from outside. The last test only looks for the test binary's name in
 * own_command_line.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/process/command_line.hpp"
#include "platform/process/launch.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::process {
namespace {

TEST(RunAndWait, AnswersTheExitStatusOrTheSignal) {
    EXPECT_EQ(run_and_wait("sh", {"-c", "exit 0"}).value(), 0);
    EXPECT_EQ(run_and_wait("sh", {"-c", "exit 3"}).value(), 3);
    // The shell kills itself with SIGTERM, signal 15, so the expected value is 143.
    EXPECT_EQ(run_and_wait("sh", {"-c", "kill -TERM $$"}).value(), 128 + 15);
}

TEST(RunAndWait, PassesArgumentsUntouched) {
    testing::TempDir temp("tarn-launch");
    const auto out = temp / "out.txt";
    // After -c and the script, sh takes the next argument as $0, here the output path, and the
    // rest as "$@". printf repeats its format per argument, so the empty one still shows as the
    // final bare '|'.
    ASSERT_EQ(
        run_and_wait("sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "a b", "$HOME", ""})
            .value(),
        0);
    std::ifstream file(out);
    std::string written;
    std::getline(file, written);
    EXPECT_EQ(written, "a b|$HOME||");
}

TEST(Launch, MissingProgramsAreClearErrors) {
    auto ran = run_and_wait("tarn-no-such-program", {});
    ASSERT_FALSE(ran.has_value());
    EXPECT_NE(ran.error().find("Failed to run tarn-no-such-program"), std::string::npos);
    auto started = spawn_detached("tarn-no-such-program", {});
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().find("Failed to start tarn-no-such-program"), std::string::npos);
}

TEST(SpawnDetached, StartsWithoutWaiting) {
    testing::TempDir temp("tarn-detached");
    const auto marker = temp / "done";
    ASSERT_TRUE(spawn_detached("sh", {"-c", "touch \"$0\"", marker.string()}).has_value());
    // The child is not ours to wait for; wait on the file instead.
    ASSERT_EQ(
        run_and_wait("sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done", marker.string()})
            .value(),
        0);
}

TEST(OwnCommandLine, StartsWithThisProgram) {
    const auto args = own_command_line();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args.front().find("tarn_tests_extensions"), std::string::npos);
}

} // namespace
} // namespace tarn::platform::process
