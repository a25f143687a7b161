// The toolchains' credential files stay unreadable to a confined program beside the toolchains
// it runs, whether the agent was given only a workspace or the whole home folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process/run_program.hpp"
#include "platform/sandbox/confined_launch.hpp"
#include "shell_sessions/host_confinement.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::shell_sessions {
namespace {

namespace fs = std::filesystem;
using platform::process::HostCommand;
using platform::process::Streams;
using platform::sandbox::Access;

constexpr const char* kCredentialFiles[] = {
    ".git-credentials",
    ".config/git/credentials",
    ".local/share/uv/credentials/credentials.toml",
    ".config/pypoetry/auth.toml",
    ".pypirc",
    ".npmrc",
    ".yarnrc.yml",
    ".cargo/credentials.toml",
    ".docker/config.json",
    ".config/containers/auth.json",
    ".config/gh/hosts.yml",
    ".kube/config",
    ".netrc",
    ".aws/credentials",
    ".config/gcloud/credentials.db",
    ".terraform.d/credentials.tfrc.json",
    ".config/doctl/config.yaml",
    ".oci/config",
};

TEST(ToolchainCredentials, NoneIsReadableWhileTheToolchainsRun) {
    // Not below /tmp, which the namespace replaces.
    const testing::TempDir home("tarn-home", "/var/tmp");
    const testing::ScopedEnv env{{"HOME", home.path().string()}};
    for (const char* file : kCredentialFiles) {
        testing::write_file(home / file, "canary-token\n");
    }
    // The toolchains' own configuration beside them stays readable.
    testing::write_file(home / ".config/git/config", "[user]\n\tname = Tool User\n");
    fs::create_directories(home / "work");
    const struct {
        std::string name;
        ConfinementRoots roots;
    } grants[] = {
        {"a workspace", {{home / "work", Access::ReadWrite}}},
        {"the home folder", {{home.path(), Access::ReadWrite}}},
    };
    for (const auto& grant : grants) {
        auto confined = confine_host_program(grant.roots);
        ASSERT_TRUE(confined) << confined.error();
        for (const char* file : kCredentialFiles) {
            HostCommand read{"cat", {(home / file).string()}, Streams::Capture};
            confined->wrap(read);
            const auto ran = platform::process::run_program(read);
            ASSERT_TRUE(ran) << ran.error();
            EXPECT_EQ(ran->standard_output.find("canary"), std::string::npos)
                << file << " with " << grant.name;
        }
        HostCommand git{"git", {"config", "user.name"}, Streams::Capture, home / "work"};
        confined->wrap(git);
        const auto ran = platform::process::run_program(git);
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_EQ(ran->standard_output, "Tool User\n") << grant.name << ": " << ran->standard_error;
    }
}

// The user may grant one toolchain's credentials by its name; only those become readable, and
// names of other places (keys, paths of the agent's choosing) grant nothing.
TEST(ToolchainCredentials, OnlyTheOneTheUserGrantsBecomesReadable) {
    const testing::TempDir home("tarn-home", "/var/tmp");
    const testing::ScopedEnv env{{"HOME", home.path().string()}};
    for (const char* file : {".netrc", ".aws/credentials", ".ssh/id_rsa"}) {
        testing::write_file(home / file, "canary-token\n");
    }
    fs::create_directories(home / "work");
    for (const char* refused : {".ssh", "../.netrc", ".netrc/..", "work", ""}) {
        EXPECT_EQ(toolchain_credential_path(refused), std::nullopt) << refused;
    }
    const auto netrc = toolchain_credential_path(".netrc");
    ASSERT_EQ(netrc, home / ".netrc");
    auto confined = confine_host_program({{home / "work", Access::ReadWrite}, {*netrc, Access::Read}});
    ASSERT_TRUE(confined) << confined.error();
    const auto shown = [&](const char* file) {
        HostCommand read{"cat", {(home / file).string()}, Streams::Capture};
        confined->wrap(read);
        const auto ran = platform::process::run_program(read);
        return ran ? ran->standard_output : ran.error();
    };
    EXPECT_EQ(shown(".netrc"), "canary-token\n");
    EXPECT_EQ(shown(".aws/credentials"), "");
    EXPECT_EQ(shown(".ssh/id_rsa"), "");
}

TEST(ToolchainCredentials, ConfigurationsAreShownWithoutTheirSecrets) {
    const testing::TempDir home("tarn-home", "/var/tmp");
    const testing::ScopedEnv env{{"HOME", home.path().string()}};
    testing::write_file(home / ".gitconfig",
                        "[user]\n\tname = Tool User\n"
                        "[credential]\n\thelper = \"!f() { echo password=canary-a; }; f\"\n"
                        "[http]\n\textraHeader = Authorization: Bearer canary-b\n"
                        "[remote \"origin\"]\n\turl = https://me:canary-c@example.test/r.git\n"
                        "[url \"https://canary-d@example.test/\"]\n\tinsteadOf = gh:\n");
    testing::write_file(home / ".cargo/config.toml",
                        "[build]\njobs = 2\n[registry]\ntoken = \"canary-e\"\n"
                        "[registries.mine]\nindex = \"https://u:canary-f@example.test/index\"\n"
                        "token = \"canary-g\"\nsecret-key = \"canary-h\"\n");
    fs::create_directories(home / "work");
    auto confined = confine_host_program({{home / "work", Access::ReadWrite}});
    ASSERT_TRUE(confined) << confined.error();
    const auto shown = [&](const fs::path& file) {
        HostCommand read{"cat", {file.string()}, Streams::Capture};
        confined->wrap(read);
        const auto ran = platform::process::run_program(read);
        return ran ? ran->standard_output : ran.error();
    };
    if (!platform::sandbox::confinement_layers().mount_namespace) {
        // Without a namespace nothing can stand in for them: they are withheld.
        EXPECT_EQ(shown(home / ".gitconfig"), "");
        EXPECT_EQ(shown(home / ".cargo/config.toml"), "");
        return;
    }
    EXPECT_EQ(shown(home / ".gitconfig"),
              "[user]\n\tname = Tool User\n[http]\n"
              "[remote \"origin\"]\n\turl = https://example.test/r.git\n"
              "[url \"https://example.test/\"]\n\tinsteadOf = gh:\n");
    EXPECT_EQ(shown(home / ".cargo/config.toml"),
              "[build]\njobs = 2\n[registry]\n"
              "[registries.mine]\nindex = \"https://example.test/index\"\n");
    HostCommand git{"git", {"config", "user.name"}, Streams::Capture, home / "work"};
    confined->wrap(git);
    const auto ran = platform::process::run_program(git);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->standard_output, "Tool User\n") << ran->standard_error;
}

} // namespace
} // namespace tarn::shell_sessions
