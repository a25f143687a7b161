#include <gtest/gtest.h>

#include "checkpoint_fixture.hpp"
#include "support/files.hpp"
#include "turns/checkpoints/operations.hpp"

namespace tarn::turn_checkpoints {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::write_file;
using testing::CheckpointFixture;

class TurnCheckpointWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(fixture.workspace() / "inside.txt", "inside");
        write_file(fixture.outside() / "secret.txt", "secret");
        fs::create_directories(fixture.workspace().parent_path() / "workspace2");
        write_file(fixture.workspace().parent_path() / "workspace2" / "sibling.txt", "sibling");
    }

    Result<std::uint64_t> capture(const std::vector<std::string>& paths,
                                  const std::string& turn = "t") {
        return checkpoint_turn_files(fixture.paths(), "c", turn, paths, root());
    }
    std::string root() const { return fixture.workspace().string(); }

    CheckpointFixture fixture;
};

// Each path is resolved on disk (".." and links followed) and compared with the workspace by
// whole components; one path outside refuses the whole call and nothing is recorded.
TEST_F(TurnCheckpointWorkspace, PathsOutsideTheWorkspaceAreRefused) {
    const auto& ws = fixture.workspace();
    fs::create_symlink(fixture.outside() / "secret.txt", ws / "link-out");
    fs::create_symlink(fixture.outside(), ws / "dir-out");
    fs::create_symlink(fixture.outside() / "not-yet.txt", ws / "dangling-out");
    const std::vector<std::string> refused = {
        (ws / ".." / "outside" / "secret.txt").string(),
        (ws / "missing" / ".." / ".." / "outside" / "new.txt").string(),
        (ws / "link-out").string(),
        (ws / "dir-out" / "secret.txt").string(),
        (ws / "dir-out" / "created-later.txt").string(),
        (ws / "dangling-out").string(),
        (ws.parent_path() / "workspace2" / "sibling.txt").string(),
        "/etc/passwd",
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        const auto result = capture({fixture.at("inside.txt"), path});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  "Failed to snapshot " + path + ": the path is outside the workspace");
        EXPECT_FALSE(fs::exists(fixture.turn("c", "t")));
    }
}

TEST_F(TurnCheckpointWorkspace, PathsInsideTheWorkspaceAreCaptured) {
    const auto& ws = fixture.workspace();
    fs::create_symlink(ws / "inside.txt", ws / "link-in");
    fs::create_symlink(ws, fixture.outside() / "way-in");
    const std::vector<std::string> accepted = {
        fixture.at("inside.txt"),
        fixture.at("new/folder/file.txt"),
        (ws / "sub" / ".." / "inside.txt").string(),
        fixture.at("link-in"),
        (fixture.outside() / "way-in" / "inside.txt").string(),
    };
    EXPECT_EQ(capture(accepted), accepted.size());
    // A linked workspace root is resolved too.
    fs::create_symlink(ws, fixture.outside() / "ws-link");
    EXPECT_EQ(checkpoint_turn_files(fixture.paths(), "c", "t2", {fixture.at("inside.txt")},
                                    (fixture.outside() / "ws-link").string()),
              1u);
}

// A folder swapped for a link to the outside during the turn must not let a restore write
// there, and the refusal comes before any other entry is touched.
TEST_F(TurnCheckpointWorkspace, RestoreRefusesAFolderRedirectedOutside) {
    const auto& ws = fixture.workspace();
    write_file(ws / "sub" / "secret.txt", "workspace copy");
    ASSERT_EQ(capture({fixture.at("inside.txt"), fixture.at("sub/secret.txt")}), 2u);

    write_file(ws / "inside.txt", "changed by the turn");
    fs::remove_all(ws / "sub");
    fs::create_symlink(fixture.outside(), ws / "sub");

    const auto restored = restore_turn_checkpoint(fixture.paths(), "c", "t");
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "Failed to restore " + fixture.at("sub/secret.txt") +
                                    ": the path is outside the workspace");
    EXPECT_EQ(read_file(fixture.outside() / "secret.txt"), "secret");
    EXPECT_EQ(read_file(ws / "inside.txt"), "changed by the turn");

    // Once the link is gone the restore goes through.
    fs::remove(ws / "sub");
    ASSERT_TRUE(restore_turn_checkpoint(fixture.paths(), "c", "t"));
    EXPECT_EQ(read_file(ws / "sub" / "secret.txt"), "workspace copy");
    EXPECT_EQ(read_file(ws / "inside.txt"), "inside");
}

TEST_F(TurnCheckpointWorkspace, RestoreRemovesALinkItselfNotItsTarget) {
    ASSERT_EQ(capture({fixture.at("created-by-turn")}), 1u);
    fs::create_symlink(fixture.outside() / "secret.txt", fixture.workspace() / "created-by-turn");
    const auto restored = restore_turn_checkpoint(fixture.paths(), "c", "t");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_FALSE(fs::is_symlink(fixture.workspace() / "created-by-turn"));
    EXPECT_EQ(read_file(fixture.outside() / "secret.txt"), "secret");
}

TEST_F(TurnCheckpointWorkspace, AnEmptyWorkspaceRootIsRefused) {
    const auto result =
        checkpoint_turn_files(fixture.paths(), "c", "t", {fixture.at("inside.txt")}, std::string());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to snapshot ")) << result.error();
}

} // namespace
} // namespace tarn::turn_checkpoints
