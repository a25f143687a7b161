// The confinement of an agent's host shell as it is built: the user's key and credential places
// stay withheld even where a root the agent was given holds them.
#include "shell_sessions/host_confinement.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sandbox/landlock.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using platform::sandbox::Access;

// Points HOME at a fresh temporary folder, since the confinement is worked out from the
// environment. home_ must be declared before env_: members are built in that order, and env_ reads
// the path of home_.
class HostShellConfinement : public ::testing::Test {
protected:
    // The agent was given the whole home folder, to write in.
    platform::sandbox::Confinement confinement() const {
        return host_shell_confinement({{home_.path(), Access::ReadWrite}}, home_ / "private-tmp");
    }

    testing::TempDir home_{"tarn-home"};
    testing::ScopedEnv env_{{"HOME", home_.path().string()}};
};

// Nothing is created in the home here, so a secret place has to be withheld whether or not it
// exists yet. The grant of the home itself stays whole: the secrets are kept in a separate list
// beside the grants, not cut out of them.
TEST_F(HostShellConfinement, TheHomeSecretsAreWithheldInsideAGrantedHome) {
    const auto built = confinement();
    for (const char* secret : {".ssh", ".gnupg", ".aws", ".azure", ".kube", ".docker/config.json",
                               ".netrc", ".npmrc", ".env", ".git-credentials"}) {
        EXPECT_NE(std::ranges::find(built.withheld, home_ / secret), built.withheld.end())
            << secret;
    }
    EXPECT_NE(std::ranges::find(built.grants,
                                platform::sandbox::PathGrant{home_.path(), Access::ReadWrite}),
              built.grants.end());
}

TEST_F(HostShellConfinement, AConfinedProgramReadsTheHomeButNoKey) {
    // An ABI of 0 means the kernel cannot enforce a ruleset, so there would be nothing to observe.
    if (platform::sandbox::landlock_abi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    // Landlock rules attach to files and folders that exist, so the home is filled before the
    // ruleset is built.
    testing::write_file(home_ / "notes.txt", "notes\n");
    testing::write_file(home_ / ".ssh/id_ed25519", "KEY\n");
    testing::write_file(home_ / ".aws/credentials", "KEY\n");
    testing::write_file(home_ / ".netrc", "machine example.test password KEY\n");
    auto ruleset = platform::sandbox::LandlockRuleset::build(confinement());
    ASSERT_TRUE(ruleset) << ruleset.error();

    std::vector<std::string> readable;
    // The callback reports through a captured vector and leaves the assertions to the code after
    // it, which runs outside the confinement.
    const auto confined = platform::sandbox::run_confined(*ruleset, [&] {
        for (const char* name : {"notes.txt", ".ssh/id_ed25519", ".aws/credentials", ".netrc"}) {
            const int fd = ::open((home_ / name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                readable.emplace_back(name);
                ::close(fd);
            }
        }
    });

    ASSERT_TRUE(confined) << confined.error();
    // Having notes.txt in the list matters as much as the absence of the keys: a ruleset that
    // refused the whole home would otherwise pass.
    EXPECT_EQ(readable, std::vector<std::string>{"notes.txt"});
}

// A root naming a folder on PATH in the home folder, and one holding such a folder: the folders
// stay unwritable under Landlock, the rest of the roots do not.
TEST_F(HostShellConfinement, NoRootMakesAFolderOnThePathInTheHomeWritable) {
    if (platform::sandbox::landlock_abi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    const fs::path own_tools = home_ / ".local" / "bin";
    const fs::path project = home_ / "project";
    // The folders have to exist, or the opens below would fail with ENOENT and say nothing about
    // the confinement.
    fs::create_directories(own_tools);
    fs::create_directories(project / "bin");
    fs::create_directories(project / "docs");
    // PATH must be in place before the confinement is built, because its folders decide what loses
    // write access. One entry is itself a root, the other lies inside the root `project`.
    const testing::ScopedEnv path{
        {"PATH", own_tools.string() + ":" + (project / "bin").string() + ":/usr/bin:/bin"}};
    const auto built = host_shell_confinement(
        {{own_tools, Access::ReadWrite}, {project, Access::ReadWrite}}, home_ / "private-tmp");
    auto ruleset = platform::sandbox::LandlockRuleset::build(built);
    ASSERT_TRUE(ruleset) << ruleset.error();

    const std::vector<fs::path> attempts = {own_tools / "getent", project / "bin" / "getent",
                                            project / "docs" / "notes.txt"};
    std::vector<int> answers;
    const auto confined = platform::sandbox::run_confined(*ruleset, [&] {
        for (const auto& file : attempts) {
            // None of the attempted files exists, so O_CREAT makes this a test of creating a file
            // in the folder, as planting a `getent` ahead of the system's own would need.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0700);
            // errno is read before another call can change it; 0 stands for a successful open.
            answers.push_back(fd >= 0 ? 0 : errno);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    });

    ASSERT_TRUE(confined) << confined.error();
    // The answers follow the order of `attempts`: both PATH folders refuse with EACCES, while
    // `docs`, a sibling of `project/bin`, still accepts a new file.
    EXPECT_EQ(answers, (std::vector<int>{EACCES, EACCES, 0}));
}

// Compares whole paths and ignores the access kind, so a grant on a parent folder does not count
// as a grant on the path.
bool grants_path(const platform::sandbox::Confinement& built, const fs::path& path) {
    return std::ranges::any_of(built.grants, [&](const auto& grant) { return grant.path == path; });
}

// Covers four shapes of tool folder. `.rbenv` is a plain folder and is granted as it stands.
// `.nvm` links to `src/nvm` inside the home, so the target is granted and not the link.
// `.local/lib` leads to another temporary folder and is refused under both names. `.rustup` links
// to the home itself, and following it would grant the entire home.
TEST_F(HostShellConfinement, AToolFolderIsGrantedWhereItIsUnlessItLeadsOutOfTheHome) {
    testing::TempDir elsewhere{"tarn-elsewhere"};
    fs::create_directories(home_ / ".local");
    fs::create_directories(home_ / ".rbenv");
    fs::create_directories(home_ / "src" / "nvm");
    fs::create_directory_symlink(elsewhere.path(), home_ / ".local" / "lib");
    fs::create_directory_symlink(home_ / "src" / "nvm", home_ / ".nvm");
    fs::create_directory_symlink(home_.path(), home_ / ".rustup");
    const auto built = host_shell_standing_confinement();
    EXPECT_TRUE(grants_path(built, home_ / ".rbenv"));
    EXPECT_TRUE(grants_path(built, home_ / "src" / "nvm"));
    for (const auto& refused : {elsewhere.path(), home_ / ".local" / "lib", home_ / ".nvm",
                                home_ / ".rustup", home_.path()}) {
        EXPECT_FALSE(grants_path(built, refused)) << refused;
    }
}

// The data folder cannot be withheld as a whole because the managed workspaces lie under it, so
// its other entries are withheld one by one. The configuration folder has no such exception and is
// withheld entire.
TEST_F(HostShellConfinement, TheApplicationsFoldersAreWithheldButItsManagedWorkspaces) {
    testing::ScopedEnv folders{{"XDG_DATA_HOME", (home_ / "data").string()},
                               {"XDG_CONFIG_HOME", (home_ / "config").string()}};
    for (const char* folder :
         {"data/VeskTarn/workspaces/chat", "data/VeskTarn/attachments", "config/VeskTarn"}) {
        fs::create_directories(home_ / folder);
    }
    testing::write_file(home_ / "data/VeskTarn/queue.json", "[]\n");
    const auto built = confinement();
    const auto withheld = [&](const fs::path& path) {
        return std::ranges::find(built.withheld, path) != built.withheld.end();
    };
    // `logs` is expected although the test does not create it.
    for (const char* kept : {"config/VeskTarn", "data/VeskTarn/attachments",
                             "data/VeskTarn/queue.json", "data/VeskTarn/logs"}) {
        EXPECT_TRUE(withheld(home_ / kept)) << kept;
    }
    EXPECT_FALSE(withheld(home_ / "data/VeskTarn")) << "the managed workspaces live there";
    EXPECT_FALSE(withheld(home_ / "data/VeskTarn/workspaces"));
    // Start-up files stay readable but not writable, even though the home is granted for writing;
    // a changed `.bashrc` would run in the user's next shell. None of them is created here.
    for (const char* start_up :
         {".bashrc", ".profile", ".zshrc", ".config/autostart", ".vesktarn"}) {
        EXPECT_NE(std::ranges::find(built.read_only, home_ / start_up), built.read_only.end())
            << start_up;
    }
}

} // namespace
} // namespace tarn::shell_sessions
