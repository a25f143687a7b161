/*
 * Calls the five computer_use commands through a command harness and compares their answers with
 * one fixed JSON text that reports the feature as unsupported on Linux. The second test plants a
 * folder first, to show that uninstall still deletes what is there although the feature is
 * unsupported.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/command_harness.hpp"

namespace tarn::computer_use {
namespace {

// Compared as whole text, so key order and the explicit nulls count as much as the values.
const char* const kStatus =
    R"({"supported":false,"platform":"linux","installed":false,"managed":true,)"
    R"("installPath":null,"binaryPath":null,"appPath":null,"daemonSocketPath":null,)"
    R"("version":null,"statusMessage":"Computer Use is available on macOS and Windows."})";

TEST(ComputerUseCommands, EveryCommandAnswersTheUnsupportedStatusAndInstallsNothing) {
    tarn::testing::CommandHarness harness;
    const auto folder = harness.data_dir() / "computer-use";
    for (const auto* command :
         {"computer_use_status", "computer_use_install_or_update", "computer_use_start_daemon",
          "computer_use_stop_daemon", "computer_use_uninstall"}) {
        SCOPED_TRACE(command);
        const auto answer = harness.call(command, Json{{"ignored", 1}});
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(to_json_text(answer.value), kStatus);
        // Checked inside the loop, so a command that creates the folder fails under its own name
        // in the trace.
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST(ComputerUseCommands, UninstallRemovesTheDriverFolderWithEverythingInIt) {
    tarn::testing::CommandHarness harness;
    const auto folder = harness.data_dir() / "computer-use";
    // With a subfolder and a file inside, the folder goes away only if the removal is recursive.
    std::filesystem::create_directories(folder / "current" / "bin");
    std::ofstream(folder / "current" / "metadata.json") << "{}";
    const auto answer = harness.call("computer_use_uninstall");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(to_json_text(answer.value), kStatus);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace tarn::computer_use
