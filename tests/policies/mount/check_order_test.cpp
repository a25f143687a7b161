#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "mount_tree_fixture.hpp"
#include "policies/mount/allowlist.hpp"
#include "policies/mount/validation.hpp"

// Paths that fail more than one check: the first failing check in the validation order answers.
namespace tarn::policies::mount {
namespace {

namespace fs = std::filesystem;

std::string blocked(const fs::path& path) {
    return fmt::format("Path '{}' matches a blocked pattern", path.string());
}

// A root `data` holding the workspace `data/ws`; `outside` lies under no root and holds `.ssh`.
// The links have harmless names and lead into `.ssh` or out of the workspace.
class MountCheckOrderTest : public testing::MountTreeTest {
protected:
    MountAllowlist everything{{{"*", true, std::nullopt}}, allowlist.blocked_patterns};

    void SetUp() override {
        fs::create_directories(ws);
        fs::create_directories(outside / ".ssh");
        std::ofstream(outside / "notes.txt") << "x";
        fs::create_directory_symlink(outside / ".ssh", data / "keys");
        fs::create_directory_symlink(outside / ".ssh", ws / "keys");
        fs::create_symlink(outside / "notes.txt", ws / "notes-out");
    }
};

TEST_F(MountCheckOrderTest, WorkspaceChecks) {
    struct Case {
        fs::path workspace;
        const MountAllowlist& allowlist;
        std::string error;
    };
    const Case cases[] = {
        // The text is checked before the path is resolved.
        {data / ".ssh", allowlist, blocked(data / ".ssh")},
        // The real location is checked, whatever the allowed roots say.
        {data / "keys", everything, blocked(outside / ".ssh")},
        // ... and before the allowed roots.
        {data / "keys", allowlist, blocked(outside / ".ssh")},
    };
    for (const auto& c : cases) {
        auto result = validate_workspace(c.workspace.string(), c.allowlist);
        ASSERT_FALSE(result.has_value()) << c.workspace << " gave " << *result;
        EXPECT_EQ(result.error(), c.error) << c.workspace;
    }
    // Every path check starts with the same workspace check.
    EXPECT_EQ(validate_path_in_workspace(".", (data / "keys").string(), everything, true,
                                         PathKind::Directory)
                  .error(),
              blocked(outside / ".ssh"));
    EXPECT_EQ(validate_host_shell_cwd(".", (data / "keys").string(), everything).error(),
              blocked(outside / ".ssh"));
}

TEST_F(MountCheckOrderTest, PathInWorkspaceChecks) {
    struct Case {
        std::string path;
        bool must_exist;
        PathKind kind;
        std::string error;
    };
    const Case cases[] = {
        // A missing blocked path is refused as blocked, not as missing.
        {".ssh/config", true, PathKind::File, blocked(ws / ".ssh" / "config")},
        // Existence is checked on the text before the real location.
        {"keys/missing", true, PathKind::File,
         fmt::format("Path '{}' does not exist", (ws / "keys" / "missing").string())},
        // The real location is blocked before it is found outside the workspace.
        {"keys", false, PathKind::Directory, blocked(outside / ".ssh")},
        // Outside the workspace before the kind.
        {"notes-out", true, PathKind::Directory,
         fmt::format("Path '{}' is outside the workspace", (outside / "notes.txt").string())},
    };
    for (const auto& c : cases) {
        auto result =
            validate_path_in_workspace(c.path, ws.string(), allowlist, c.must_exist, c.kind);
        ASSERT_FALSE(result.has_value()) << c.path << " gave " << *result;
        EXPECT_EQ(result.error(), c.error) << c.path;
    }
}

TEST_F(MountCheckOrderTest, HostShellDirectoryChecks) {
    const std::pair<std::string, std::string> cases[] = {
        {".ssh", blocked(ws / ".ssh")},
        {"keys", blocked(outside / ".ssh")},
    };
    for (const auto& [cwd, error] : cases) {
        auto result = validate_host_shell_cwd(cwd, ws.string(), allowlist);
        ASSERT_FALSE(result.has_value()) << cwd << " gave " << *result;
        EXPECT_EQ(result.error(), error) << cwd;
    }
}

} // namespace
} // namespace tarn::policies::mount
