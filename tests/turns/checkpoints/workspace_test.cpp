#include <gtest/gtest.h>

#include "checkpoint_fixture.hpp"
#include <fmt/format.h>

#include "support/files.hpp"
#include "support/path_escapes.hpp"
#include "support/swap_race.hpp"
#include "turns/checkpoints/operations.hpp"
#include "turns/checkpoints/restore.hpp"
#include "turns/checkpoints/store.hpp"

namespace tarn::turns::checkpoints {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::write_file;
using testing::CheckpointFixture;

// A reply end a day from now: nothing in the workspace counts as changed after it.
ReplyEnd reply_end_from_now() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
           std::chrono::hours(24);
}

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
    fixture.finish_reply("c", "t");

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
    fixture.finish_reply("c", "t");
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

// The shared escape table, with the escape tree's root as the workspace: a capture is admitted
// exactly for the paths inside it, and a restore of an index naming a refused path (as a copy to
// write back, or as a file to remove) touches nothing outside.
class TurnCheckpointEscapes : public ::testing::TestWithParam<std::size_t> {
protected:
    CheckpointFixture fixture;
    tarn::testing::EscapeTree tree;
    tarn::testing::EscapeCase escape = tarn::testing::escape_cases(tree).at(GetParam());
    std::string root = tree.root().string();
};

TEST_P(TurnCheckpointEscapes, CapturesExactlyThePathsInTheWorkspace) {
    if (escape.url) {
        GTEST_SKIP() << "checkpoint paths are not URLs";
    }
    const auto before = tree.outside_files();
    auto captured = checkpoint_turn_files(fixture.paths(), "c", "t", {escape.path}, root);
    // A folder is admitted but has no copy to make.
    const bool refused =
        !captured && (captured.error().ends_with("outside the workspace") ||
                      captured.error().find("Cannot resolve path") != std::string::npos);
    EXPECT_EQ(refused, escape.expected == tarn::testing::Expect::Refused)
        << (captured ? "captured" : captured.error());
    EXPECT_EQ(tree.outside_files(), before);
}

TEST_P(TurnCheckpointEscapes, RestoresTouchNothingOutside) {
    if (escape.url || escape.expected == tarn::testing::Expect::Allowed) {
        GTEST_SKIP() << "not an escape for a restore";
    }
    const auto turn = fixture.turn("c", "t");
    fs::create_directories(turn / "blobs");
    write_file(turn / "blobs" / "0.blob", "written back");
    const CheckpointIndex index{{
                                    {escape.path, true, "0.blob", false, root},
                                    {escape.path + "-created", false, std::nullopt, false, root},
                                },
                                std::nullopt};
    ASSERT_TRUE(write_index(turn, index));
    fixture.finish_reply("c", "t");
    const auto before = tree.outside_files();
    EXPECT_FALSE(restore_turn_checkpoint(fixture.paths(), "c", "t"));
    EXPECT_EQ(tree.outside_files(), before);
    EXPECT_FALSE(fs::exists(tree.outside() / "planted.txt"));
}

INSTANTIATE_TEST_SUITE_P(Table, TurnCheckpointEscapes,
                         ::testing::Range<std::size_t>(0, tarn::testing::escape_case_count()),
                         tarn::testing::escape_case_name);

// <ws>/link leads to a folder outside; "link/../victim.txt" names the victim beside that folder,
// which a lexical fold used to read as <ws>/victim.txt.
TEST_F(TurnCheckpointWorkspace, ADotDotAfterALinkOutIsRefused) {
    const auto& ws = fixture.workspace();
    fs::create_directories(fixture.outside() / "folder");
    fs::create_directory_symlink(fixture.outside() / "folder", ws / "link");
    write_file(fixture.outside() / "victim.txt", "victim");
    write_file(ws / "victim.txt", "workspace victim");
    const std::string path = (ws / "link" / ".." / "victim.txt").string();

    const auto captured = capture({path});
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error(),
              "Failed to snapshot " + path + ": the path is outside the workspace");
    EXPECT_EQ(read_file(fixture.outside() / "victim.txt"), "victim");
    EXPECT_EQ(read_file(ws / "victim.txt"), "workspace victim");
}

// While a folder of the workspace is swapped for a link out, captures read only the file inside
// and restores write only there.
TEST_F(TurnCheckpointWorkspace, AFolderSwappedForALinkIsNeverFollowedOut) {
    const auto& ws = fixture.workspace();
    write_file(ws / "swap" / "target.txt", "inside");
    write_file(fixture.outside() / "target.txt", "secret");
    const std::string target = fixture.at("swap/target.txt");
    ASSERT_EQ(capture({target}, "restored"), 1u);
    fs::rename(ws / "swap", ws / "away");
    {
        tarn::testing::FolderSwapper swapper(ws / "swap", ws / "away", fixture.outside());
        for (int i = 0; i < 300 || swapper.swaps() < 200; ++i) {
            // Captures go to another conversation, whose pruning leaves "restored" alone.
            const std::string turn = fmt::format("t{}", i);
            if (checkpoint_turn_files(fixture.paths(), "race", turn, {target}, root())) {
                const auto blob = fixture.turn("race", turn) / "blobs" / "0.blob";
                ASSERT_NE(read_file(blob), "secret") << "after " << i << " captures";
            }
            // Each round undoes the turn afresh, as though the reply had just ended.
            CheckpointIndex undone = read_index(fixture.turn("c", "restored"));
            undone.restored_at.reset();
            ASSERT_TRUE(write_index(fixture.turn("c", "restored"), undone));
            (void)restore_turn_files(fixture.turn("c", "restored"), reply_end_from_now());
            ASSERT_EQ(read_file(fixture.outside() / "target.txt"), "secret")
                << "after " << i << " restores";
        }
    }
}

} // namespace
} // namespace tarn::turns::checkpoints
