// With the whole home folder as a writable root, the places that run or are trusted later stay
// out of a confined program's reach even where they do not exist yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process/run_program.hpp"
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

TEST(AbsentProtectedPlaces, AConfinedProgramCreatesNoneOfThem) {
    // Not below /tmp, which the namespace replaces.
    const testing::TempDir home("tarn-home", "/var/tmp");
    const testing::ScopedEnv env{{"HOME", home.path().string()}};
    testing::write_file(home / "notes.txt", "notes\n");
    // Parents that exist, with the protected place below them missing.
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".agents");
    const char* places[] = {".bashrc",
                            ".profile",
                            ".config/autostart/x.desktop",
                            ".config/systemd/user/x.service",
                            ".config/containers/containers.conf",
                            ".ssh/authorized_keys",
                            ".aws/credentials",
                            ".agents/skills/planted/SKILL.md"};
    auto confined = confine_host_program({{home.path(), Access::ReadWrite}});
    ASSERT_TRUE(confined) << confined.error();
    for (const char* place : places) {
        const fs::path path = home / place;
        HostCommand command{"sh",
                            {"-c",
                             "mkdir -p \"$(dirname \"$0\")\" 2>/dev/null; echo planted > \"$0\"",
                             path.string()},
                            Streams::Capture};
        confined->wrap(command);
        const auto ran = platform::process::run_program(command);
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_FALSE(ran->success()) << place;
        EXPECT_FALSE(fs::exists(path)) << place;
    }
    // The rest of the home folder stays writable.
    HostCommand write{"sh", {"-c", "echo more >> \"$HOME/notes.txt\""}, Streams::Capture};
    confined->wrap(write);
    const auto wrote = platform::process::run_program(write);
    ASSERT_TRUE(wrote && wrote->success()) << (wrote ? wrote->standard_error : wrote.error());
    EXPECT_EQ(testing::read_file(home / "notes.txt"), "notes\nmore\n");
}

} // namespace
} // namespace tarn::shell_sessions
