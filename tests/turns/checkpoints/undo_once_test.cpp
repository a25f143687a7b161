/*
 * Checks that a turn can be undone once, and not over work done after its reply ended. UndoOnce
 * captures two files and then changes them as the reply would, without storing the reply; each
 * test calls finish_reply to fix the end and makes the user's changes after that, an order the
 * results depend on. The end may come from a stored message or from a draft, and without either
 * the undo is refused. Refused undos are checked by their exact message and, in most tests, by the
 * files left as they were.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <regex>

#include "checkpoint_fixture.hpp"
#include "platform/json/json.hpp"
#include "support/files.hpp"
#include "turns/checkpoints/operations.hpp"
#include "turns/checkpoints/store.hpp"

namespace tarn::turns::checkpoints {
namespace {

namespace fs = std::filesystem;
using tarn::testing::read_file;
using tarn::testing::write_file;
using testing::CheckpointFixture;

// A turn that edits "edited.txt" and creates "created.txt" in the workspace.
class UndoOnce : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(fixture.workspace() / "edited.txt", "before\n");
        // Captured before the turn's edits below. "edited.txt" exists, so a copy is kept;
        // "created.txt" doesn't exist yet, which is recorded so that an undo deletes it.
        ASSERT_EQ(checkpoint_turn_files(fixture.paths(), "chat", "answer", {edited(), created()},
                                        fixture.workspace().string()),
                  2u);
        write_file(edited(), "by the reply\n");
        write_file(created(), "new from the reply\n");
    }

    std::string edited() const { return fixture.at("edited.txt"); }
    std::string created() const { return fixture.at("created.txt"); }
    fs::path turn() const { return fixture.turn("chat", "answer"); }

    Result<RestoreTurnCheckpointResult> undo() {
        return restore_turn_checkpoint(fixture.paths(), "chat", "answer");
    }
    // How many files the undo still covers. It drops to 0 once the turn is marked as undone,
    // although the entries stay in the index.
    std::uint64_t offered() {
        return *turn_checkpoint_file_count(fixture.paths(), "chat", "answer");
    }

    CheckpointFixture fixture;
};

TEST_F(UndoOnce, ATurnIsUndoneOnceAndLaterWorkSurvivesAnotherTry) {
    fixture.finish_reply("chat", "answer");
    EXPECT_EQ(offered(), 2u);
    // Text and folder time are taken before the undo, to show below exactly what it changed.
    const auto index_before = read_file(turn() / "index.json");
    const auto age = fs::last_write_time(turn());

    const auto restored = undo();
    ASSERT_TRUE(restored) << restored.error();
    // In order: the files restored, deleted and skipped.
    EXPECT_EQ(*restored, (RestoreTurnCheckpointResult{{edited()}, {created()}, {}}));
    EXPECT_EQ(read_file(edited()), "before\n");
    EXPECT_FALSE(fs::exists(created()));
    EXPECT_EQ(offered(), 0u);
    // The mark is one key more at the end of the same index; the folder keeps its age for pruning.
    const std::string index_after = read_file(turn() / "index.json");
    const Json mark = Json::parse(index_after)["restored_at"];
    ASSERT_TRUE(mark.is_string()) << index_after;
    EXPECT_TRUE(std::regex_match(mark.get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << mark;
    // The old text without its closing brace, then the new key and the brace: {"entries":[...]}
    // becomes {"entries":[...],"restored_at":"..."}. This works because SetUp captures both files
    // in one call, so no index.log has to be folded in.
    EXPECT_EQ(index_after, index_before.substr(0, index_before.size() - 1) + R"(,"restored_at":")" +
                               mark.get<std::string>() + R"("})");
    EXPECT_EQ(read_index(turn()).entries.size(), 2u);
    // Pruning goes by this time. If the undo renewed it, an old turn would count as the newest and
    // push another one out.
    EXPECT_EQ(fs::last_write_time(turn()), age);

    // The user goes on by hand, then the old offer is pressed again.
    write_file(edited(), "edited by hand\n");
    write_file(created(), "created by hand\n");
    const auto again = undo();
    ASSERT_FALSE(again);
    // The mark is what answers here, not the later edits: otherwise the message would name the two
    // changed files.
    EXPECT_EQ(again.error(), "The file changes from this reply were already undone.");
    EXPECT_EQ(read_file(edited()), "edited by hand\n");
    EXPECT_EQ(read_file(created()), "created by hand\n");

    // A later capture in the same turn keeps the mark.
    ASSERT_TRUE(checkpoint_turn_files(fixture.paths(), "chat", "answer", {fixture.at("more.txt")},
                                      fixture.workspace().string()));
    // The mark belongs to the whole turn, so an entry added afterwards isn't offered either.
    EXPECT_EQ(offered(), 0u);
    EXPECT_FALSE(undo());
}

// An older version left no mark after its undo; the hand edits made since still stop a second one.
TEST_F(UndoOnce, ATurnUndoneWithoutAMarkIsNotUndoneOverLaterWork) {
    fixture.finish_reply("chat", "answer");
    ASSERT_TRUE(undo());
    // Takes the mark out again but keeps the entries, which makes the turn look as if it had not
    // been undone.
    CheckpointIndex unmarked = read_index(turn());
    unmarked.restored_at.reset();
    ASSERT_TRUE(write_index(turn(), unmarked));
    // An unset mark leaves the key out altogether; it isn't written as null.
    EXPECT_EQ(read_file(turn() / "index.json").find("restored_at"), std::string::npos);

    write_file(edited(), "edited by hand\n");
    write_file(created(), "created by hand\n");
    const auto again = undo();
    ASSERT_FALSE(again);
    // With no mark to stop it, the undo gets as far as comparing change times, and both files were
    // changed after the reply's end.
    EXPECT_EQ(again.error(), edited() + ", " + created() +
                                 " changed after this reply; undoing it would lose those changes.");
    EXPECT_EQ(read_file(edited()), "edited by hand\n");
    EXPECT_EQ(read_file(created()), "created by hand\n");
}

// One thing a user may do between the end of a reply and the undo, with the outcome expected. The
// name ends up in the test's name.
struct LaterChange {
    const char* name;
    // What the user does after the reply ended, in the workspace.
    void (*change)(const fs::path& workspace);
    // The paths named as changed ("edited.txt", "created.txt"); none lets the undo run.
    std::vector<std::string> changed;
};

// GoogleTest finds this by its name and argument type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const LaterChange& later, std::ostream* out) {
    *out << later.name;
}

// Takes SetUp from UndoOnce and adds just the parameter. TestWithParam would bring in
// ::testing::Test a second time.
class UndoAfterLaterChanges : public UndoOnce, public ::testing::WithParamInterface<LaterChange> {};

TEST_P(UndoAfterLaterChanges, AFileChangedSinceTheReplyIsNeverOverwritten) {
    fixture.finish_reply("chat", "answer");
    const auto& later = GetParam();
    later.change(fixture.workspace());
    // "absent" stands for a missing file, so one comparison later covers both the content and
    // whether the file exists.
    const auto edited_now = fs::exists(edited()) ? read_file(edited()) : std::string("absent");
    const auto created_now = fs::exists(created()) ? read_file(created()) : std::string("absent");

    const auto restored = undo();
    if (later.changed.empty()) {
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(read_file(edited()), "before\n");
        EXPECT_FALSE(fs::exists(created()));
        EXPECT_EQ(offered(), 0u);
        return;
    }
    ASSERT_FALSE(restored);
    std::string named;
    // The paths must be listed in the order of the index, edited.txt before created.txt, as the
    // message joins them in that order with ", ".
    for (const auto& path : later.changed) {
        named += (named.empty() ? "" : ", ") + fixture.at(path);
    }
    EXPECT_EQ(restored.error(),
              named + " changed after this reply; undoing it would lose those changes.");
    // Nothing was touched, and the undo is still offered.
    EXPECT_EQ(fs::exists(edited()) ? read_file(edited()) : std::string("absent"), edited_now);
    EXPECT_EQ(fs::exists(created()) ? read_file(created()) : std::string("absent"), created_now);
    // A refusal sets no mark. It also covers the whole turn: one changed file keeps the other from
    // being undone.
    EXPECT_EQ(offered(), 2u);
}

// Writes `text` and sets the file's modification time back a day, as copying with times kept does.
void write_with_old_time(const fs::path& file, std::string_view text) {
    write_file(file, text);
    // Sets access and modification time back by 86400 seconds. The system stamps the change time
    // with the present moment while doing so, so the edit still shows there.
    const struct timeval day_ago[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimes(file.c_str(), day_ago), 0);
}

// "NothingChanged" is the counterpart to the refusals: the turn's own edits must not count as
// later ones. "PermissionsChanged" alters neither text nor modification time, just the change
// time, and is refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Table, UndoAfterLaterChanges,
    ::testing::Values(
        LaterChange{"NothingChanged", [](const fs::path&) {}, {}},
        LaterChange{"EditedFile",
                    [](const fs::path& ws) { write_file(ws / "edited.txt", "by hand\n"); },
                    {"edited.txt"}},
        LaterChange{"CreatedFileEdited",
                    [](const fs::path& ws) { write_file(ws / "created.txt", "by hand\n"); },
                    {"created.txt"}},
        LaterChange{"CreatedFileDeletedAndMadeAgain",
                    [](const fs::path& ws) {
                        // The old file is gone and a new one has its name, so the undo has to
                        // judge whatever is at the path now; deleting it would lose the user's
                        // file.
                        fs::remove(ws / "created.txt");
                        write_file(ws / "created.txt", "mine now\n");
                    },
                    {"created.txt"}},
        LaterChange{"EditKeepingAnOldModificationTime",
                    [](const fs::path& ws) { write_with_old_time(ws / "edited.txt", "by hand\n"); },
                    {"edited.txt"}},
        LaterChange{"PermissionsChanged",
                    [](const fs::path& ws) { fs::permissions(ws / "edited.txt", fs::perms(0600)); },
                    {"edited.txt"}},
        LaterChange{"BothChanged",
                    [](const fs::path& ws) {
                        // Written in the reverse order on purpose of the check: the message still
                        // names edited.txt first, following the index and not the time of the
                        // change.
                        write_file(ws / "created.txt", "by hand\n");
                        write_file(ws / "edited.txt", "by hand\n");
                    },
                    {"edited.txt", "created.txt"}},
        // Nothing of the user's is lost by putting back a file they removed.
        LaterChange{
            "EditedFileRemoved", [](const fs::path& ws) { fs::remove(ws / "edited.txt"); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A turn the app was closed in has only its draft; its last save is where the reply ended.
TEST_F(UndoOnce, TheDraftOfAnUnfinishedTurnMarksTheReplysEnd) {
    // Stores a draft and no message, so the reply's end can come from nowhere but the draft's
    // updated_at.
    fixture.finish_reply("chat", "answer", true);
    write_file(edited(), "by hand\n");
    const auto refused = undo();
    ASSERT_FALSE(refused);
    // Names edited.txt alone: created.txt was last written before the draft was saved and still
    // counts as the reply's.
    EXPECT_EQ(refused.error(),
              edited() + " changed after this reply; undoing it would lose those changes.");
}

TEST_F(UndoOnce, AReplyThatCannotBeFoundIsNotUndone) {
    // Two near misses, the right conversation with another turn and the right turn in another
    // conversation. Both ids have to match.
    fixture.finish_reply("chat", "another answer");
    fixture.finish_reply("another chat", "answer");
    const auto refused = undo();
    ASSERT_FALSE(refused);
    // Without an end there is nothing to compare change times with, so the undo does nothing and
    // stays on offer.
    EXPECT_EQ(refused.error(), "Couldn't find this reply, so its files were left as they are.");
    EXPECT_EQ(read_file(edited()), "by the reply\n");
    EXPECT_TRUE(fs::exists(created()));
    EXPECT_EQ(offered(), 2u);
}

} // namespace
} // namespace tarn::turns::checkpoints
