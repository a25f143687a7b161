// The confinement of an agent's host shell as it is built: the user's key and credential places
// stay withheld even where a root the agent was given holds them.
#include "shell_sessions/host_confinement.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

class HostShellConfinement : public ::testing::Test {
protected:
    // The agent was given the whole home folder, to write in.
    platform::sandbox::Confinement confinement() const {
        return host_shell_confinement({{home_.path(), Access::ReadWrite}}, home_ / "private-tmp");
    }

    testing::TempDir home_{"tarn-home"};
    testing::ScopedEnv env_{{"HOME", home_.path().string()}};
};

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
    if (platform::sandbox::landlock_abi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    testing::write_file(home_ / "notes.txt", "notes\n");
    testing::write_file(home_ / ".ssh/id_ed25519", "KEY\n");
    testing::write_file(home_ / ".aws/credentials", "KEY\n");
    testing::write_file(home_ / ".netrc", "machine example.test password KEY\n");
    auto ruleset = platform::sandbox::LandlockRuleset::build(confinement());
    ASSERT_TRUE(ruleset) << ruleset.error();

    std::vector<std::string> readable;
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
    EXPECT_EQ(readable, std::vector<std::string>{"notes.txt"});
}

} // namespace
} // namespace tarn::shell_sessions
