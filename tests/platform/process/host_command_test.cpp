/*
 * Checks how a host command is built and what run_program_within answers. Without FLATPAK_ID the
 * program is named directly and gets a working directory; with it, the command becomes a
 * flatpak-spawn call that carries directory and program as arguments. The tests that build such
 * commands set the variable through ScopedEnv first, since it decides the form. The last tests run
 * real shells to see a time-out, a normal exit and a failed start.
 */
#include "platform/process/host_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::process {
namespace {

namespace fs = std::filesystem;
using namespace host_exec;
using Arguments = std::vector<std::string>;

// /.flatpak-info does not exist on the machines the tests run on.
TEST(HostCommand, OutsideASandboxRunsTheProgramItselfInTheDirectory) {
    testing::ScopedEnv env{{"FLATPAK_ID", std::nullopt}};
    ASSERT_FALSE(fs::exists("/.flatpak-info"));
    testing::TempDir temp("tarn-host-command");
    auto command = async_host_command_in_dir("sh", temp.path());
    EXPECT_EQ(command.program, "sh");
    EXPECT_TRUE(command.arguments.empty());
    command.arguments = {"-c", "pwd; printf '%s' \"$TARN_PROBE\""};
    command.streams = Streams::Capture;
    command.environment = {{"TARN_PROBE", "set by the caller"}};
    auto exit = run_program(command);
    ASSERT_TRUE(exit.has_value()) << exit.error();
    // The temporary folder may be reached through a link while pwd prints the resolved path, so
    // the expected path is resolved too.
    EXPECT_EQ(exit->standard_output, fs::canonical(temp.path()).string() + "\nset by the caller");

    auto plain = async_host_command("git");
    EXPECT_EQ(plain.program, "git");
    EXPECT_FALSE(plain.working_directory.has_value());
}

TEST(HostCommand, AnEmptyFlatpakIdMeansInsideASandbox) {
    testing::ScopedEnv env{{"FLATPAK_ID", ""}};
    auto command = async_host_command_in_dir("docker", fs::path("/home/u/p"));
    // Appended, not assigned: the list already holds --host, the directory and the program name,
    // which an assignment would wipe out.
    command.arguments.insert(command.arguments.end(), {"ps", "-a"});
    EXPECT_EQ(command.program, "flatpak-spawn");
    EXPECT_EQ(command.arguments,
              (Arguments{"--host", "--directory=/home/u/p", "docker", "ps", "-a"}));
    // The directory is meant for the program on the host, so it travels as an argument and
    // flatpak-spawn itself is given none.
    EXPECT_FALSE(command.working_directory.has_value());
    EXPECT_TRUE(command.environment.empty());

    auto bare = async_host_command("rg");
    bare.arguments.push_back("--files");
    EXPECT_EQ(bare.arguments, (Arguments{"--host", "rg", "--files"}));
}

TEST(HostCommand, NoDirectoryBehavesLikeThePlainCommand) {
    testing::ScopedEnv env{{"FLATPAK_ID", "org.example.App"}};
    EXPECT_EQ(async_host_command_in_dir("rg", std::nullopt).arguments,
              async_host_command("rg").arguments);
}

TEST(HostCommand, FlatpakEnvArgAndHostPath) {
    EXPECT_EQ(flatpak_env_arg("PATH", "/x:/y"), "--env=PATH=/x:/y");
    EXPECT_EQ(host_path_with_prefix({}), std::nullopt);
    // Empty paths are left out of the join; when none remains the answer is nullopt, not an empty
    // string.
    EXPECT_EQ(host_path_with_prefix({fs::path(), fs::path()}), std::nullopt);
    EXPECT_EQ(host_path_with_prefix({"/a", "/b"}), "/a:/b");
    EXPECT_EQ(host_path_with_prefix({fs::path(), "/a"}), "/a");
    // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, which is encoded as EF BF
    // BD.
    EXPECT_EQ(host_path_with_prefix({std::string("/b\xff")}), "/b\xEF\xBF\xBD");
}

TEST(RunProgramWithin, AnswersNothingAfterTheLimitAndLeavesTheProgramRunning) {
    testing::TempDir temp("tarn-host-limit");
    const auto marker = temp / "finished";
    // The first argument after the script becomes $0, so the marker's path needs no quoting inside
    // the script.
    HostCommand slow{"sh", {"-c", "sleep 1; touch \"$0\"", marker.string()}, Streams::Capture};
    auto exit = run_program_within(slow, std::chrono::milliseconds(100));
    ASSERT_TRUE(exit.has_value()) << exit.error();
    // The outer value says that the program started; the inner one is empty because 100 ms passed
    // before its one-second sleep ended.
    EXPECT_FALSE(exit->has_value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The marker is due after about a second; the ten seconds only bound a failing run.
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(marker));
}

TEST(RunProgramWithin, AnswersAQuickProgramAndAStartFailure) {
    auto quick = run_program_within({"sh", {"-c", "echo hi; exit 1"}, Streams::Capture},
                                    std::chrono::seconds(10));
    ASSERT_TRUE(quick.has_value());
    ASSERT_TRUE(quick->has_value());
    // A non-zero exit code is an ordinary answer. The outer error is kept for programs that could
    // not start, as below.
    EXPECT_EQ((*quick)->exit_code, 1);
    EXPECT_EQ((*quick)->standard_output, "hi\n");
    auto missing = run_program_within({"tarn-no-such-program", {}}, std::chrono::seconds(1));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

} // namespace
} // namespace tarn::platform::process
