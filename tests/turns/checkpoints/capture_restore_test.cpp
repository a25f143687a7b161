/*
 * Captures files before a simulated turn, changes them on disk, and checks what restoring the
 * checkpoint does to the workspace. The fixture class fixes the chat and by default the turn, so a
 * test names only paths. The usual order is capture, change the files, end_turn, restore; end_turn
 * has to follow the turn's own changes, because later ones count as the user's. Other tests look
 * at the stored index and copies directly, or at the errors of captures and restores that cannot
 * be done.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "checkpoint_fixture.hpp"
#include "platform/json/json.hpp"
#include "support/files.hpp"
#include "turns/checkpoints/operations.hpp"

namespace tarn::turns::checkpoints {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::write_file;
using testing::CheckpointFixture;

// Gives 1024 bytes with each byte value four times, including zero and line endings, so a copy
// that treated content as text would differ.
std::string every_byte() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes += static_cast<char>(value);
        }
    }
    return bytes;
}

fs::perms permissions(const fs::path& path) {
    return fs::status(path).permissions();
}

class TurnCheckpoint : public ::testing::Test {
protected:
    // The number returned counts newly recorded paths, not the paths passed in; a path already
    // recorded for the turn adds nothing.
    Result<std::uint64_t> capture(const std::vector<std::string>& paths,
                                  const std::string& turn = "turn-1") {
        return checkpoint_turn_files(fixture.paths(), "chat", turn, paths, std::nullopt);
    }
    Result<RestoreTurnCheckpointResult> restore(const std::string& turn = "turn-1") {
        return restore_turn_checkpoint(fixture.paths(), "chat", turn);
    }
    std::uint64_t count(const std::string& turn = "turn-1") {
        return *turn_checkpoint_file_count(fixture.paths(), "chat", turn);
    }
    // The answer of the turn is stored: everything changed from now on is the user's.
    void end_turn(const std::string& turn = "turn-1") { fixture.finish_reply("chat", turn); }

    CheckpointFixture fixture;
};

// Modified, binary, deleted and re-nested files come back; files the turn created go, also in
// folders it created; the turn is then undone for good.
TEST_F(TurnCheckpoint, RestoreBringsBackTheStateBeforeTheTurn) {
    const auto& ws = fixture.workspace();
    write_file(ws / "modified.txt", "before\n");
    fs::permissions(ws / "modified.txt", fs::perms(0640));
    write_file(ws / "binary.bin", every_byte());
    write_file(ws / "deleted.txt", "gone soon");
    write_file(ws / "nested/deep/file.txt", "deep");
    // The first four files exist and the last two do not. Recording absence is what lets a restore
    // delete a file later, and the expected lists below refer to these positions.
    const std::vector<std::string> paths = {
        fixture.at("modified.txt"), fixture.at("binary.bin"),
        fixture.at("deleted.txt"),  fixture.at("nested/deep/file.txt"),
        fixture.at("created.txt"),  fixture.at("new/folder/file.txt")};
    // All six count, the two missing files included.
    ASSERT_EQ(capture(paths), 6u);

    // The turn.
    write_file(ws / "modified.txt", "after, and longer than before\n");
    fs::permissions(ws / "modified.txt", fs::perms(0777));
    write_file(ws / "binary.bin", std::string(10, '\0'));
    fs::remove(ws / "deleted.txt");
    // The folders go with the file, so the restore has to create nested/deep again before it can
    // write.
    fs::remove_all(ws / "nested");
    write_file(ws / "created.txt", "new");
    write_file(ws / "new/folder/file.txt", "new in a new folder");
    end_turn();
    EXPECT_EQ(count(), 6u);

    // The lists are restored, deleted and skipped, with paths in the order of capture.
    const RestoreTurnCheckpointResult expected{
        {paths[0], paths[1], paths[2], paths[3]}, {paths[4], paths[5]}, {}};
    const auto restored = restore();
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, expected);
    EXPECT_EQ(read_file(ws / "modified.txt"), "before\n");
    // The permissions come back along with the content: 0640 as captured, not the 0777 set during
    // the turn.
    EXPECT_EQ(permissions(ws / "modified.txt"), fs::perms(0640));
    EXPECT_EQ(read_file(ws / "binary.bin"), every_byte());
    EXPECT_EQ(read_file(ws / "deleted.txt"), "gone soon");
    EXPECT_EQ(read_file(ws / "nested/deep/file.txt"), "deep");
    EXPECT_FALSE(fs::exists(ws / "created.txt"));
    EXPECT_FALSE(fs::exists(ws / "new/folder/file.txt"));
    // A successful restore uses up the checkpoint, so the turn has no recorded files any more.
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(json::write(expected).dump(), R"({"restored":[")" + paths[0] + R"(",")" + paths[1] +
                                                R"(",")" + paths[2] + R"(",")" + paths[3] +
                                                R"("],"deleted":[")" + paths[4] + R"(",")" +
                                                paths[5] + R"("],"skipped":[]})");
}

TEST_F(TurnCheckpoint, FirstCaptureOfAPathInATurnWins) {
    const auto file = fixture.at("a.txt");
    write_file(file, "first");
    // The same path twice in one call is recorded once.
    ASSERT_EQ(capture({file, file}), 1u);
    write_file(file, "second");
    // A later call in the same turn does not replace the copy. If it did, the restore would give
    // "second", a state from the middle of the turn.
    ASSERT_EQ(capture({file}), 0u);
    write_file(file, "third");
    end_turn();
    ASSERT_TRUE(restore());
    EXPECT_EQ(read_file(file), "first");
}

TEST_F(TurnCheckpoint, PathsAreComparedAsTexts) {
    write_file(fixture.workspace() / "a.txt", "x");
    const auto plain = fixture.at("a.txt");
    // Joining with "." keeps the dot in the text, so one file has two spellings and gets two
    // entries.
    const auto dotted = (fixture.workspace() / "." / "a.txt").string();
    EXPECT_EQ(capture({plain, dotted}), 2u);
}

TEST_F(TurnCheckpoint, FilesOverTheLimitAreRecordedButNotCopied) {
    const auto at_limit = fixture.workspace() / "limit.bin";
    const auto over_limit = fixture.workspace() / "over.bin";
    write_file(at_limit, "");
    // The limit is 5 * 1024 * 1024 = 5,242,880 bytes and is itself still allowed; the second file
    // is one byte larger. Resizing an empty file sets the length without writing that much data.
    fs::resize_file(at_limit, 5'242'880);
    write_file(over_limit, "");
    fs::resize_file(over_limit, 5'242'881);
    ASSERT_EQ(capture({at_limit.string(), over_limit.string()}), 2u);
    // Both files are in the index, at places 0 and 1, but only the first has a copy.
    EXPECT_TRUE(fs::exists(fixture.turn("chat", "turn-1") / "blobs" / "0.blob"));
    EXPECT_FALSE(fs::exists(fixture.turn("chat", "turn-1") / "blobs" / "1.blob"));

    write_file(at_limit, "changed");
    write_file(over_limit, "changed");
    end_turn();
    const auto restored = restore();
    ASSERT_TRUE(restored);
    // The large file is reported as skipped and keeps what the turn wrote, since there is no copy
    // to bring back. A skipped file does not make the restore fail.
    EXPECT_EQ(restored->restored, std::vector<std::string>{at_limit.string()});
    EXPECT_EQ(restored->skipped, std::vector<std::string>{over_limit.string()});
    EXPECT_EQ(fs::file_size(at_limit), 5'242'880u);
    EXPECT_EQ(read_file(over_limit), "changed");
}

TEST_F(TurnCheckpoint, CopiesAreNumberedByTheirPlaceInTheIndex) {
    write_file(fixture.workspace() / "exists.txt", "x");
    // The missing file takes place 0 without a copy, so the existing one at place 1 is stored as
    // 1.blob and no 0.blob is named in the index.
    ASSERT_EQ(capture({fixture.at("missing.txt"), fixture.at("exists.txt")}), 2u);
    EXPECT_EQ(read_file(fixture.turn("chat", "turn-1") / "index.json"),
              R"({"entries":[{"path":")" + fixture.at("missing.txt") +
                  R"(","existed":false,"blob":null,"skipped_too_large":false},{"path":")" +
                  fixture.at("exists.txt") +
                  R"(","existed":true,"blob":"1.blob","skipped_too_large":false}]})");
}

TEST_F(TurnCheckpoint, AFolderCannotBeCapturedAndTheCallRecordsNothing) {
    write_file(fixture.workspace() / "kept.txt", "x");
    ASSERT_EQ(capture({fixture.at("kept.txt")}), 1u);
    write_file(fixture.workspace() / "also.txt", "y");
    fs::create_directory(fixture.workspace() / "folder");

    // The valid file comes first on purpose: it must not be recorded when the folder after it
    // makes the call fail. The count stays at the one file of the earlier capture.
    const auto failed = capture({fixture.at("also.txt"), fixture.at("folder")});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Failed to snapshot " + fixture.at("folder") + ": "))
        << failed.error();
    EXPECT_EQ(count(), 1u);
}

TEST_F(TurnCheckpoint, ATurnNeverCapturedHasNoCheckpoint) {
    EXPECT_EQ(count("never"), 0u);
    const auto restored = restore("never");
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), "No file checkpoint exists for this turn.");

    // Capturing no paths still creates the blobs folder and an index without entries. Restoring
    // treats that like a turn that was never captured and gives the same error.
    ASSERT_EQ(capture({}, "empty"), 0u);
    EXPECT_TRUE(fs::is_directory(fixture.turn("chat", "empty") / "blobs"));
    EXPECT_EQ(read_file(fixture.turn("chat", "empty") / "index.json"), R"({"entries":[]})");
    EXPECT_EQ(restore("empty").error(), "No file checkpoint exists for this turn.");
}

TEST_F(TurnCheckpoint, RestoreStopsAtAPathItCannotRemove) {
    const auto path = fixture.at("will-be-folder");
    // The path is recorded as missing, so the restore will try to delete whatever is there. It now
    // finds a folder with content, which must make it fail and not be deleted recursively.
    ASSERT_EQ(capture({path}), 1u);
    fs::create_directories(fixture.workspace() / "will-be-folder" / "inside");
    end_turn();
    const auto restored = restore();
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().starts_with("Failed to remove " + path + ": "))
        << restored.error();
    EXPECT_TRUE(fs::is_directory(fixture.workspace() / "will-be-folder" / "inside"));
}

TEST_F(TurnCheckpoint, RestoreReportsAParentThatCannotBeRecreated) {
    const auto path = fixture.at("sub/file.txt");
    write_file(path, "x");
    ASSERT_EQ(capture({path}), 1u);
    fs::remove_all(fixture.workspace() / "sub");
    // A regular file now has the name of the parent folder, so the folder cannot be created and
    // the error names the captured file, not the folder.
    write_file(fixture.workspace() / "sub", "a file where the folder was");
    end_turn();
    const auto restored = restore();
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().starts_with("Failed to recreate " + path + ": "))
        << restored.error();
}

} // namespace
} // namespace tarn::turns::checkpoints
