/*
 * Starts real shells through spawn_detached and learns from marker files when they are done. The
 * tests check the arguments, where standard error goes under each stream setting and the error for
 * a missing program; a last one looks at own_command_line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process/command_line.hpp"
#include "platform/process/launch.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::process {
namespace {

namespace fs = std::filesystem;

TEST(SpawnDetached, StartsWithoutWaitingAndPassesArgumentsUntouched) {
    testing::TempDir temp("tarn-detached");
    const auto out = temp / "out.txt";
    // $0 is the output path and "$@" the three values after it. The marker is touched only once
    // printf has succeeded, so the text is complete when it appears.
    ASSERT_TRUE(spawn_detached({"sh",
                                {"-c", "printf '%s|' \"$@\" > \"$0\" && touch \"$0.done\"",
                                 out.string(), "a b", "$HOME", ""}})
                    .has_value());
    // The child is not ours to wait for; wait for its marker instead.
    while (!fs::exists(temp / "out.txt.done")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream file(out);
    std::string written;
    std::getline(file, written);
    // printf repeats its format for each argument: the space splits nothing, $HOME is not
    // expanded, and the empty argument still yields its own bar.
    EXPECT_EQ(written, "a b|$HOME||");
}

TEST(SpawnDetached, CapturedStreamsGoNowhere) {
    testing::TempDir temp("tarn-detached");
    const auto done = temp / "done";
    for (const auto streams : {Streams::Capture, Streams::Inherit}) {
        ::testing::internal::CaptureStderr();
        // CaptureStderr has already redirected descriptor 2, so a child that inherits it writes
        // into the captured text.
        ASSERT_TRUE(
            spawn_detached({"sh", {"-c", "echo spoken >&2; touch \"$0\"", done.string()}, streams})
                .has_value());
        while (!fs::exists(done)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A marker left over would end the second round's wait at once, before its child had
        // spoken.
        fs::remove(done);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  streams == Streams::Capture ? "" : "spoken\n");
    }
}

TEST(SpawnDetached, MissingProgramsAreClearErrors) {
    auto started = spawn_detached({"tarn-no-such-program", {}});
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().find("Failed to start tarn-no-such-program"), std::string::npos);
}

TEST(OwnCommandLine, StartsWithThisProgram) {
    const auto args = own_command_line();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args.front().find("tarn_tests_platform"), std::string::npos);
}

} // namespace
} // namespace tarn::platform::process
