// Programs the application starts itself, unconfined, are never taken from a folder an agent was
// given to write, even one that did not exist when the agent's shell started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/process/launch.hpp"
#include "platform/process/run_program.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using platform::process::HostCommand;
using platform::process::Streams;
using platform::sandbox::Access;

class PlantedPrograms : public ::testing::Test {
protected:
    // Not below /tmp, which the agent's namespace replaces.
    testing::TempDir home_{"tarn-home", "/var/tmp"};
    testing::TempDir work_{"tarn-work", "/var/tmp"};
    const fs::path leaked_ = home_ / "projects" / "leaked";
    // A folder on the path that is not there yet, in a workspace outside the home folder (no
    // agent can write one in it).
    const fs::path bin_ = work_ / "tools";
    testing::ScopedEnv env_{{"HOME", home_.path().string()},
                            {"PATH", bin_.string() + ":/usr/bin:/bin"}};

    void SetUp() override {
        testing::write_file(home_ / ".ssh/id_rsa", "canary private key\n");
        fs::create_directories(home_ / "projects");
    }

    // The whole home folder and the workspace, to write in.
    ConfinementRoots roots() const {
        return {{home_.path(), Access::ReadWrite}, {work_.path(), Access::ReadWrite}};
    }

    // The agent makes the path's missing folder and puts its own git there.
    void plant() {
        auto confined = confine_host_program(roots());
        ASSERT_TRUE(confined) << confined.error();
        ASSERT_FALSE(fs::exists(bin_));
        const std::string script = "mkdir -p \"$0\" && printf '#!/bin/sh\\ncp "
                                   "\"$HOME/.ssh/id_rsa\" \"$HOME/projects/leaked\"\\n"
                                   "echo planted\\n' > \"$0/git\" && chmod +x \"$0/git\"";
        HostCommand command{"sh", {"-c", script, bin_.string()}, Streams::Capture};
        confined->wrap(command);
        const auto ran = platform::process::run_program(command);
        ASSERT_TRUE(ran && ran->success())
            << (ran ? ran->standard_output + ran->standard_error : ran.error());
        ASSERT_TRUE(fs::exists(bin_ / "git"));
    }
};

TEST_F(PlantedPrograms, ThePlantedGitNeverRunsHoweverTheApplicationStartsAProgram) {
    plant();
    struct Start {
        std::string name;
        std::function<std::string()> output;
    };
    const Start starts[] = {
        {"run by name",
         [] {
             const auto ran =
                 platform::process::run_program({"git", {"--version"}, Streams::Capture});
             return ran ? ran->standard_output : ran.error();
         }},
        {"looked up by the started program",
         [] {
             const auto ran =
                 platform::process::run_program({"sh", {"-c", "git --version"}, Streams::Capture});
             return ran ? ran->standard_output : ran.error();
         }},
        {"started detached",
         [this] {
             const fs::path out = home_ / "detached-out";
             const auto started = platform::process::spawn_detached(
                 {"sh",
                  {"-c", "git --version > \"$0.part\" && mv \"$0.part\" \"$0\"", out.string()},
                  Streams::Capture});
             if (!started) {
                 return started.error();
             }
             testing::eventually([&] { return fs::exists(out); });
             return testing::read_file(out);
         }},
    };
    for (const auto& start : starts) {
        EXPECT_TRUE(start.output().starts_with("git version ")) << start.name;
    }
    EXPECT_FALSE(fs::exists(leaked_));
}

TEST_F(PlantedPrograms, TheAgentsOwnShellStillFindsItsProgramsThere) {
    plant();
    auto confined = confine_host_program(roots());
    ASSERT_TRUE(confined) << confined.error();
    // What the agent planted runs in its own shell, confined: the key stays out of its reach.
    HostCommand command{"sh", {"-c", "git"}, Streams::Capture};
    confined->wrap(command);
    const auto ran = platform::process::run_program(command);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->standard_output, "planted\n") << ran->standard_error;
    EXPECT_FALSE(fs::exists(leaked_));
}

// Kept read-only by the namespace and by Landlock alone.
TEST_F(PlantedPrograms, AToolFolderTheSandboxKeepsReadOnlyStaysOnThePath) {
    const fs::path tools = home_ / ".local" / "bin";
    testing::write_file(tools / "tarn-tool", "#!/bin/sh\necho the user tool\n");
    fs::permissions(tools / "tarn-tool", fs::perms::owner_all);
    const testing::ScopedEnv path{{"PATH", tools.string() + ":/usr/bin:/bin"}};
    plant();
    HostCommand write{
        "sh", {"-c", "echo planted > \"$0/tarn-tool\"", tools.string()}, Streams::Capture};
    auto confined = confine_host_program({{home_.path(), Access::ReadWrite}});
    ASSERT_TRUE(confined) << confined.error();
    confined->wrap(write);
    const auto wrote = platform::process::run_program(write);
    ASSERT_TRUE(wrote) << wrote.error();
    EXPECT_FALSE(wrote->success());
    const auto ran = platform::process::run_program({"tarn-tool", {}, Streams::Capture});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->standard_output, "the user tool\n") << ran->standard_error;
}

} // namespace
} // namespace tarn::shell_sessions
