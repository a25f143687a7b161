/*
 * Pins down how a turn's checkpoint lies on disk and how it is read back after damage. The first
 * capture writes index.json, later ones append lines to index.log, and copies go to numbered files
 * under blobs; read_index joins both index files, and an undo writes everything into index.json
 * again. Most tests capture through checkpoint_turn_files, alter these files by hand, and then
 * check what read_index and the next capture make of them. The rest cover the cleaning of ids and
 * the pruning of old turns.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "checkpoint_fixture.hpp"
#include "support/files.hpp"
#include "turns/checkpoints/operations.hpp"
#include "turns/checkpoints/store.hpp"

namespace tarn::turns::checkpoints {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::write_file;
using testing::CheckpointFixture;

TEST(TurnCheckpointStore, IdsKeepOnlyLettersDigitsUnderscoreAndHyphen) {
    CheckpointFixture fixture;
    // Slashes, dots and spaces are dropped, not replaced: "chat/../1.2" becomes "chat12" and "t 7"
    // becomes "t7", so no id can lead out of its folder.
    const auto directory = turn_dir(fixture.paths(), "chat/../1.2", "t 7");
    ASSERT_TRUE(directory);
    EXPECT_EQ(*directory, fixture.turn("chat12", "t7"));
    // The last two bytes are one UTF-8 letter outside ASCII; both go, so "letters" means the ASCII
    // ones.
    EXPECT_EQ(*sanitize_id_component("A-z_0 9\xc3\xa9"), "A-z_09");
    // None of these keeps a character. They are refused because an empty part would make the path
    // name the folder above it, such as the whole conversation instead of one turn.
    for (const char* refused : {"", "..", "/./", " ", "\xc3\xa9\xc3\xa9"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(sanitize_id_component(refused).error(), "invalid checkpoint id");
        EXPECT_EQ(turn_dir(fixture.paths(), refused, "t").error(), "invalid checkpoint id");
        EXPECT_EQ(turn_dir(fixture.paths(), "c", refused).error(), "invalid checkpoint id");
    }
    // Working out a turn's folder doesn't create it.
    EXPECT_FALSE(fs::exists(fixture.checkpoints()));
}

// One text for index.json and the number of entries to be read from it; 0 stands for a damaged
// index as well as an empty one. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct IndexCase {
    const char* name;
    const char* text;
    std::size_t entries;
};

class TurnCheckpointIndex : public ::testing::TestWithParam<IndexCase> {};

// read_index returns a plain index and reports no error, so the entry count is what shows whether
// the text was accepted. There is no index.log here to add entries.
TEST_P(TurnCheckpointIndex, ReadsDamagedIndexesAsEmpty) {
    tarn::testing::TempDir dir;
    write_file(dir / "index.json", GetParam().text);
    EXPECT_EQ(read_index(dir.path()).entries.size(), GetParam().entries);
}

// A missing blob and unknown keys are tolerated. A missing "existed", a wrong type, a repeated
// key, text after the end or a list in place of the object costs the whole index, not just the
// entry concerned.
INSTANTIATE_TEST_SUITE_P(
    Table, TurnCheckpointIndex,
    ::testing::Values(
        IndexCase{
            "Valid",
            R"({"entries":[{"path":"p","existed":true,"blob":"0.blob","skipped_too_large":false}]})",
            1},
        IndexCase{"BlobMissing",
                  R"({"entries":[{"path":"p","existed":true,"skipped_too_large":false}]})", 1},
        IndexCase{
            "ExtraKeys",
            R"( {"x":1,"entries":[{"path":"p","existed":false,"y":2,"skipped_too_large":false}]} )",
            1},
        IndexCase{"EmptyObject", "{}", 0},
        IndexCase{"CutShort", R"({"entries":[{"path":"p","exi)", 0},
        IndexCase{"NoExisted", R"({"entries":[{"path":"p","skipped_too_large":false}]})", 0},
        IndexCase{
            "RepeatedKey",
            R"({"entries":[{"path":"p","path":"q","existed":true,"skipped_too_large":false}]})", 0},
        IndexCase{"TrailingText", R"({"entries":[]}x)", 0},
        IndexCase{"WrongType",
                  R"({"entries":[{"path":"p","existed":"yes","skipped_too_large":false}]})", 0},
        IndexCase{"Positional", R"([[{"path":"p","existed":true,"skipped_too_large":false}]])", 0},
        IndexCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TurnCheckpointStore, AMissingIndexReadsAsEmpty) {
    tarn::testing::TempDir dir;
    EXPECT_TRUE(read_index(dir.path()).entries.empty());
    // A turn that was never captured has no folder at all, and that isn't an error either.
    EXPECT_TRUE(read_index(dir / "no-such-folder").entries.empty());
}

TEST(TurnCheckpointStore, ADamagedIndexStartsNumberingAgain) {
    CheckpointFixture fixture;
    write_file(fixture.workspace() / "a.txt", "a");
    write_file(fixture.workspace() / "b.txt", "b");
    ASSERT_EQ(
        *checkpoint_turn_files(fixture.paths(), "c", "t", {fixture.at("a.txt")}, std::nullopt), 1u);
    // Done after a first capture, so that a.txt's copy is already stored as 0.blob.
    write_file(fixture.turn("c", "t") / "index.json", "{broken");
    ASSERT_EQ(
        *checkpoint_turn_files(fixture.paths(), "c", "t", {fixture.at("b.txt")}, std::nullopt), 1u);
    // The broken index reads as empty, so b.txt is given number 0 and its copy replaces the one of
    // a.txt, which no readable entry refers to any more.
    EXPECT_EQ(read_file(fixture.turn("c", "t") / "blobs" / "0.blob"), "b");
}

// One call per file, as the interface makes them: later calls add lines to index.log.
std::vector<std::string> capture_one_each(const CheckpointFixture& fixture,
                                          const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& name : names) {
        // Each file holds its own name, so a blob read back tells which file it was copied from.
        write_file(fixture.workspace() / name, name);
        paths.push_back(fixture.at(name));
        EXPECT_EQ(*checkpoint_turn_files(fixture.paths(), "c", "t", {paths.back()}, std::nullopt),
                  1u);
    }
    return paths;
}

// Keeps the order of read_index: the entries of index.json first, then those of index.log in the
// order they were added.
std::vector<std::string> indexed_paths(const fs::path& turn) {
    std::vector<std::string> paths;
    for (const auto& entry : read_index(turn).entries) {
        paths.push_back(entry.path);
    }
    return paths;
}

TEST(TurnCheckpointStore, LaterCallsAppendToTheIndexAndAnUndoWritesItWhole) {
    CheckpointFixture fixture;
    const fs::path turn = fixture.turn("c", "t");
    const auto paths = capture_one_each(fixture, {"a.txt", "b.txt", "c.txt"});
    // Compared as exact text: the first call alone is in index.json, and the two later calls are
    // one line each in index.log. Blob numbers run on across both files, from 0 to 2.
    EXPECT_EQ(read_file(turn / "index.json"),
              R"({"entries":[{"path":")" + paths[0] +
                  R"(","existed":true,"blob":"0.blob","skipped_too_large":false}]})");
    EXPECT_EQ(read_file(turn / "index.log"),
              R"({"path":")" + paths[1] +
                  R"(","existed":true,"blob":"1.blob","skipped_too_large":false})"
                  "\n"
                  R"({"path":")" +
                  paths[2] + R"(","existed":true,"blob":"2.blob","skipped_too_large":false})"
                             "\n");
    EXPECT_EQ(indexed_paths(turn), paths);
    // A path already in the index adds nothing. Its first copy stays, because a newer one could
    // hold the turn's own edits and an undo would then bring those back.
    EXPECT_EQ(*checkpoint_turn_files(fixture.paths(), "c", "t", {paths[1]}, std::nullopt), 0u);

    // Written before finish_reply, so these count as the reply's changes and may be undone.
    for (const auto& path : paths) {
        write_file(path, "changed");
    }
    fixture.finish_reply("c", "t");
    const auto restored = restore_turn_checkpoint(fixture.paths(), "c", "t");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(restored->restored, paths);
    EXPECT_EQ(read_file(paths[2]), "c.txt");
    // The undo has moved all three entries into index.json together with its mark, so the log is
    // no longer needed.
    EXPECT_FALSE(fs::exists(turn / "index.log"));
    EXPECT_EQ(indexed_paths(turn), paths);
    EXPECT_TRUE(read_index(turn).restored_at.has_value());
}

TEST(TurnCheckpointStore, AnIndexOfAnOlderVersionGetsTheNextCallsAppended) {
    CheckpointFixture fixture;
    const fs::path turn = fixture.turn("c", "t");
    write_file(fixture.workspace() / "old.txt", "old");
    // The turn is laid out by hand with one entry and no index.log.
    write_file(turn / "blobs" / "0.blob", "old");
    const std::string old_index =
        R"({"entries":[{"path":")" + fixture.at("old.txt") +
        R"(","existed":true,"blob":"0.blob","skipped_too_large":false}]})";
    write_file(turn / "index.json", old_index);
    const auto added = capture_one_each(fixture, {"new.txt"});
    // The old file stays as it is byte for byte; the new entry goes to index.log, and its copy
    // takes number 1, after the one entry already there.
    EXPECT_EQ(read_file(turn / "index.json"), old_index);
    EXPECT_EQ(indexed_paths(turn), (std::vector<std::string>{fixture.at("old.txt"), added[0]}));
    EXPECT_EQ(read_file(turn / "blobs" / "1.blob"), "new.txt");
}

TEST(TurnCheckpointStore, ALogCutShortOrDamagedKeepsItsWholeLinesAndTheNextCallGoesOnFromThem) {
    struct Case {
        const char* name;
        // Put after the one whole line that index.log holds at that point.
        const char* tail;
    };
    // The first tail has no newline, like a write that stopped midway. The second has a
    // well-formed entry behind the damaged line, which must not be read either: reading ends at
    // the first bad line. The third is valid JSON but not an object.
    const Case cases[] = {
        {"write cut short", R"({"path":"/cut","exi)"},
        {"damaged line", "not json\n{\"path\":\"/after\",\"existed\":false,\"blob\":null,"
                         "\"skipped_too_large\":false}\n"},
        {"entry of the wrong shape", "[1]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckpointFixture fixture;
        const fs::path turn = fixture.turn("c", "t");
        auto paths = capture_one_each(fixture, {"a.txt", "b.txt"});
        // Just the line of b.txt, since a.txt was the first capture and is in index.json.
        const std::string whole_lines = read_file(turn / "index.log");
        write_file(turn / "index.log", whole_lines + c.tail);
        EXPECT_EQ(indexed_paths(turn), paths);

        const auto more = capture_one_each(fixture, {"c.txt"});
        paths.push_back(more[0]);
        EXPECT_EQ(indexed_paths(turn), paths);
        const std::string log = read_file(turn / "index.log");
        EXPECT_TRUE(log.starts_with(whole_lines)) << log;
        // One line for b.txt and one for c.txt, so the tail was cut off before the append. For the
        // tail without a newline the count would be 2 even if it had stayed; there the paths
        // checked above show it, as c.txt's entry would be glued to the broken text.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
        // Entries in the dropped tail used up no number.
        EXPECT_EQ(read_file(turn / "blobs" / "2.blob"), "c.txt");
    }
}

TEST(TurnCheckpointStore, AnIndexChangedOnDiskSinceTheLastCallIsReadAgain) {
    CheckpointFixture fixture;
    const fs::path turn = fixture.turn("c", "t");
    const auto paths = capture_one_each(fixture, {"a.txt", "b.txt"});
    // Takes a.txt out behind the store's back and leaves b.txt in the log. An index remembered
    // from the last capture would still list both.
    write_file(turn / "index.json", R"({"entries":[]})");
    EXPECT_EQ(indexed_paths(turn), std::vector<std::string>{paths[1]});
}

TEST(TurnCheckpointStore, ARewriteThatEndedBeforeRemovingTheLogListsEachPathOnce) {
    CheckpointFixture fixture;
    const fs::path turn = fixture.turn("c", "t");
    const auto paths = capture_one_each(fixture, {"a.txt", "b.txt"});
    const std::string log = read_file(turn / "index.log");
    // Puts both entries into index.json. Writing the old log back then gives the state of a
    // rewrite that stopped halfway, with b.txt in both files.
    ASSERT_TRUE(write_index(turn, read_index(turn)));
    write_file(turn / "index.log", log);
    EXPECT_EQ(indexed_paths(turn), paths);
}

// Turn folders get distinct modification times, oldest first, so the order is certain.
void age(const fs::path& turn, int step) {
    // Step 0 is 100 hours ago and step 24 is 24 minutes later, still more than 99 hours back, so a
    // folder just made by a capture is newer than all aged ones.
    fs::last_write_time(turn, fs::file_time_type::clock::now() - std::chrono::hours(100) +
                                  std::chrono::minutes(step));
}

TEST(TurnCheckpointStore, KeepsTheTwentyNewestTurnsOfAConversation) {
    CheckpointFixture fixture;
    // Another conversation and a plain file beside the turns: neither may be removed, nor may the
    // file count as a turn.
    write_file(fixture.turn("other", "turn-0") / "keep", "");
    write_file(fixture.checkpoints() / "chat" / "not-a-turn.txt", "file");
    for (int turn = 0; turn < 25; ++turn) {
        const auto id = fmt::format("turn-{}", turn);
        // Even without paths the capture makes the turn's folder, which age() needs.
        ASSERT_TRUE(checkpoint_turn_files(fixture.paths(), "chat", id, {}, std::nullopt));
        age(fixture.turn("chat", id), turn);
        // Turns 0 to 19 are exactly twenty, so pruning has nothing to remove yet.
        if (turn == 19) {
            prune_old_turns(fixture.checkpoints() / "chat");
            EXPECT_TRUE(fs::exists(fixture.turn("chat", "turn-0")));
        }
    }
    for (int turn = 0; turn < 25; ++turn) {
        SCOPED_TRACE(turn);
        // Of 25 turns, 0 to 4 are gone and 5 to 24 remain.
        EXPECT_EQ(fs::exists(fixture.turn("chat", fmt::format("turn-{}", turn))), turn >= 5);
    }
    // A pruned turn counts as having no files; it isn't an error.
    EXPECT_EQ(*turn_checkpoint_file_count(fixture.paths(), "chat", "turn-0"), 0u);
    EXPECT_TRUE(fs::exists(fixture.checkpoints() / "chat" / "not-a-turn.txt"));
    EXPECT_TRUE(fs::exists(fixture.turn("other", "turn-0")));
}

} // namespace
} // namespace tarn::turns::checkpoints
