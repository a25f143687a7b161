/*
 * Drives a turn queue manager through submits, begins and acks, restarts it, and compares what
 * comes back with the state before or with the text in its folder. A change is saved to a log
 * first and the store file is written as a whole at the next start, so a test that reads the file
 * restarts before it looks. Two parameterised suites feed hand-written files through a restart:
 * one set must load, the other must be copied aside and leave the store empty. The remaining tests
 * cover starts that must fail with an error, changes whose save fails, and where the files are
 * put.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "queue_fixture.hpp"
#include "support/scoped_env.hpp"
#include "turns/queue/store_file.hpp"

namespace tarn::turns::queue {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::corrupt_copies;
using testing::file_text;
using testing::QueueFixture;
using testing::write_text;

// What a restart must give back: each conversation's steers first, then its queue; no turn, no
// steers, no interrupt; conversations with nothing saved are gone.
std::vector<TurnQueueSnapshot> after_restart(const std::vector<TurnQueueSnapshot>& before) {
    // The input order is kept, so the comparison also checks the order in which the restarted
    // manager lists its conversations.
    std::vector<TurnQueueSnapshot> expected;
    for (const auto& snapshot : before) {
        // Just the id and the queue are filled in. The other fields keep their defaults, so
        // equality demands that the restart has reset them.
        TurnQueueSnapshot restored;
        restored.conversation_id = snapshot.conversation_id;
        // Starting with the steers and appending the queue fixes the order: steers [s1, s2] and
        // queue [q1] become the queue [s1, s2, q1].
        restored.queued = snapshot.pending_steers;
        restored.queued.insert(restored.queued.end(), snapshot.queued.begin(),
                               snapshot.queued.end());
        // The check comes after the merge, so a conversation that held steers and no queue is
        // still expected back.
        if (!restored.queued.empty()) {
            expected.push_back(std::move(restored));
        }
    }
    return expected;
}

// The expected state is computed from snapshots taken just before the restart, so the generated
// ids and times need not be known here.
TEST(TurnQueueStore, RestartKeepsEveryQueueExactly) {
    QueueFixture fixture;
    auto& manager = fixture.manager();
    const auto listener = fixture.listener();
    // A failing ASSERT_TRUE leaves just this lambda, not the test. The failure is recorded, but
    // the following submits still run.
    auto submit = [&](const std::string& conversation, const std::string& content,
                      TurnInputMode mode, std::optional<TurnQueueItemMetadata> metadata = {},
                      std::optional<std::vector<Json>> attachments = {}) {
        ASSERT_TRUE(turn_queue_submit(manager, listener, conversation, content, mode, metadata,
                                      attachments));
    };
    submit("chat-1", "first", TurnInputMode::Queue);
    // The line break, the quotes and the non-ASCII letter must survive being escaped and parsed
    // again, and the metadata has its four fields filled in.
    submit("chat-1", "zweite Zeile\nmit Umlaut \u00e4 und \"Zitat\"", TurnInputMode::Queue,
           TurnQueueItemMetadata{"goal", "session-9", "2024-01-01T00:00:00Z", "ship it"});
    submit("chat-1", "urgent", TurnInputMode::Interrupt);
    submit("chat-1", "read this", TurnInputMode::Queue, std::nullopt,
           std::vector<Json>{Json{{"id", "att_1"}, {"storagePath", "/data/att_1/notes.md"}}});
    // The empty string is a valid conversation id and must come back as one. The metadata here has
    // a kind alone, so absent values take the round trip too.
    submit("", "empty id", TurnInputMode::Queue, TurnQueueItemMetadata{"goal", {}, {}, {}});
    // The turn is begun before the steers are submitted, so that they are pending steers of a
    // running turn when the restart comes.
    ASSERT_TRUE(turn_queue_begin(manager, listener, "chat-2", "turn-a"));
    submit("chat-2", "steer one", TurnInputMode::Steer);
    submit("chat-2", "steer two", TurnInputMode::Steer);
    submit("chat-3", "queued", TurnInputMode::Queue);
    ASSERT_TRUE(turn_queue_begin(manager, listener, "chat-3", "turn-b"));
    submit("chat-3", "steer", TurnInputMode::Steer, std::nullopt,
           std::vector<Json>{Json{{"id", "att_2"}, {"kind", "image"}}});
    // Acknowledging an id that is not in the queue succeeds. With no items to restore, this
    // conversation must be missing afterwards.
    ASSERT_TRUE(turn_queue_ack(manager, listener, "chat-4", "nothing")); // empty state

    const auto before = turn_queue_snapshots(manager);
    // After a restart the manager is taken from the fixture again; the reference bound at the top
    // belongs to the time before it.
    fixture.restart();
    EXPECT_EQ(turn_queue_snapshots(fixture.manager()), after_restart(before));

    // A second round trip through a write changes nothing further.
    const auto once = turn_queue_snapshots(fixture.manager());
    // By now the former steers are ordinary queue items, so a second merge that moved or repeated
    // them would show up as a difference from the first result.
    ASSERT_TRUE(turn_queue_ack(fixture.manager(), fixture.listener(), "chat-1", "nothing"));
    fixture.restart();
    auto twice = turn_queue_snapshots(fixture.manager());
    EXPECT_EQ(twice, once);
}

TEST(TurnQueueStore, WritesTheDocumentedTextForm) {
    // The clock is fixed so the times can be written out: 1714521600 is midnight UTC on 1 May
    // 2024, and the remaining 34,200 seconds are 9.5 hours, giving 09:30:00.
    QueueFixture fixture(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1714555800)); });
    auto& manager = fixture.manager();
    // The answer is kept for its generated id, which the expected text below splices in.
    const auto queued = *turn_queue_submit(manager, fixture.listener(), "c", "hi",
                                           TurnInputMode::Queue, std::nullopt);
    ASSERT_TRUE(turn_queue_begin(manager, fixture.listener(), "d", "t"));
    const auto steered =
        *turn_queue_submit(manager, fixture.listener(), "d", "go", TurnInputMode::Steer,
                           TurnQueueItemMetadata{"goal", std::nullopt, std::nullopt, "g"});
    // The changes go to the log; the next start writes the whole store. The steer is still
    // pending: the file is written from the saved lists, before they are loaded.
    fixture.restart();
    // The comparison is of the full text, so it fixes key order, the two-space indent and the
    // missing line break at the end. An item without metadata has no such key, whereas metadata
    // that is present writes its absent values as null.
    const std::string expected = R"({
  "version": 1,
  "queues": {
    "c": [
      {
        "id": ")" + queued.queued_item->id +
                                 R"(",
        "content": "hi",
        "created_at": "2024-05-01T09:30:00+00:00",
        "updated_at": "2024-05-01T09:30:00+00:00"
      }
    ]
  },
  "pending_steers": {
    "d": [
      {
        "id": ")" + steered.snapshot.pending_steers.front().id +
                                 R"(",
        "content": "go",
        "created_at": "2024-05-01T09:30:00+00:00",
        "updated_at": "2024-05-01T09:30:00+00:00",
        "metadata": {
          "kind": "goal",
          "sessionId": null,
          "goalCreatedAt": null,
          "goal": "g"
        }
      }
    ]
  }
})";
    EXPECT_EQ(file_text(fixture.file()), expected);

    auto& restarted = fixture.manager();
    // The ids from before the restart must still find their items, and the steer of "d" is now
    // acknowledged as a queue item. Both conversations end up empty, so they vanish from the file
    // while the two outer keys stay as empty objects.
    ASSERT_TRUE(turn_queue_ack(restarted, fixture.listener(), "c", queued.queued_item->id));
    ASSERT_TRUE(turn_queue_ack(restarted, fixture.listener(), "d",
                               steered.snapshot.pending_steers.front().id));
    fixture.restart();
    EXPECT_EQ(file_text(fixture.file()),
              "{\n  \"version\": 1,\n  \"queues\": {},\n  \"pending_steers\": {}\n}");
}

// A complete item without metadata, whose content is what the loading test looks for. Its times
// are just "t", so the reader has to take them as plain text and not insist on a date.
const std::string kItem = R"({"id":"i","content":"kept","created_at":"t","updated_at":"t"})";

// One input file for a restart, used by both parameterised suites. GoogleTest puts the name into
// the test name, so it may hold only letters, digits and underscores and must be unique within its
// table.
struct LoadCase {
    const char* name;
    std::string text;
};

class TurnQueueStoreLoads : public ::testing::TestWithParam<LoadCase> {};

// The same single item is expected whether the file held it as a queue entry or as a steer, since
// a restart turns steers into queue items. The absence of a copy shows that the file was not taken
// for a damaged one.
TEST_P(TurnQueueStoreLoads, AcceptsWhatTheReaderAllows) {
    QueueFixture fixture;
    write_text(fixture.file(), GetParam().text);
    fixture.restart();
    EXPECT_EQ(contents(turn_queue_snapshot(fixture.manager(), "c").queued),
              std::vector<std::string>{"kept"});
    EXPECT_TRUE(corrupt_copies(fixture.folder()).empty());
}

// These strings are built from kItem during static initialisation, which follows the order of
// definition, so kItem has to stay above. Version 4294967295 is the largest unsigned 32-bit number
// and still loads; one more is in the damaged table. Unknown keys, a missing "pending_steers" and
// a null "metadata" are accepted.
const std::vector<LoadCase> kReadableFiles = {
    LoadCase{"VersionTwo", R"({"version":2,"queues":{"c":[)" + kItem + "]}}"},
    LoadCase{"VersionZero", R"({"version":0,"queues":{"c":[)" + kItem + "]}}"},
    LoadCase{"VersionMax", R"({"version":4294967295,"queues":{"c":[)" + kItem + "]}}"},
    LoadCase{"ExtraKeys", R"({"extra":[1],"version":1,"queues":{"c":[)" + kItem + "]}}"},
    LoadCase{"OnlySteers", R"({"version":1,"queues":{},"pending_steers":{"c":[)" + kItem + "]}}"},
    LoadCase{"MetadataNull", R"({"version":1,"queues":{"c":[{"id":"i","content":"kept",)"
                             R"("created_at":"t","updated_at":"t","metadata":null}]}})"},
    LoadCase{"SurroundingWhiteSpace",
             "\n  " + (R"({"version":1,"queues":{"c":[)" + kItem + "]}}") + "\n\n"}};

std::string load_case_name(const ::testing::TestParamInfo<LoadCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, TurnQueueStoreLoads, ::testing::ValuesIn(kReadableFiles),
                         load_case_name);

class TurnQueueStoreDamaged : public ::testing::TestWithParam<LoadCase> {};

// A damaged file is copied aside byte for byte and the store starts empty; the file itself stays
// until the start after a change replaces it.
TEST_P(TurnQueueStoreDamaged, IsCopiedAsideAndTheStoreStartsEmpty) {
    QueueFixture fixture;
    const std::string& damaged = GetParam().text;
    write_text(fixture.file(), damaged);
    // The damaged text is read at this restart, which must succeed: damage of this kind costs the
    // contents, not the start.
    fixture.restart();

    EXPECT_TRUE(turn_queue_snapshots(fixture.manager()).empty());
    EXPECT_EQ(file_text(fixture.file()), damaged);
    const auto copies = corrupt_copies(fixture.folder());
    ASSERT_EQ(copies.size(), 1u);
    // The name carries a time down to the second followed by an id in the form of a random UUID,
    // with the 4 that marks its version. The id keeps two copies made within one second apart.
    EXPECT_TRUE(std::regex_match(
        copies.front().filename().string(),
        std::regex(
            R"(prompt_queues\.\d{8}T\d{6}Z\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\.corrupt\.json)")));
    EXPECT_EQ(file_text(copies.front()), damaged);

    // Nothing has replaced the damaged file yet, so this start meets it again and makes another
    // copy under a new name: one becomes two.
    fixture.restart();
    EXPECT_EQ(corrupt_copies(fixture.folder()).size(), 2u);

    // This change is saved while the damaged file still lies beside it. The next start must bring
    // back that item and nothing else.
    ASSERT_TRUE(turn_queue_submit(fixture.manager(), fixture.listener(), "c", "new",
                                  TurnInputMode::Queue, std::nullopt));
    fixture.restart();
    EXPECT_EQ(contents(turn_queue_snapshot(fixture.manager(), "c").queued),
              std::vector<std::string>{"new"});
}

// Some of these are not JSON at all; others parse but break a rule of the format. Repeated keys
// count as damage both at the top and inside an item, where many JSON parsers would quietly keep
// one of them. 4294967296 is one past the 32-bit limit, and "pending_steers" may be left out but
// not be null.
const std::vector<LoadCase> kDamagedFiles = {
    LoadCase{"Empty", ""},
    LoadCase{"CutShort", R"({"version":1,"queues":{"c":[{"id":"i","con)"},
    LoadCase{"NoQueues", R"({"version":1})"},
    LoadCase{"NoVersion", R"({"queues":{}})"},
    LoadCase{"NotAnObject", "[]"},
    LoadCase{"RepeatedTopKey", R"({"version":1,"queues":{},"queues":{}})"},
    LoadCase{
        "RepeatedItemKey",
        R"({"version":1,"queues":{"c":[{"id":"i","id":"j","content":"x","created_at":"t","updated_at":"t"}]}})"},
    LoadCase{"NegativeVersion", R"({"version":-1,"queues":{}})"},
    LoadCase{"VersionTooLarge", R"({"version":4294967296,"queues":{}})"},
    LoadCase{"VersionAsText", R"({"version":"1","queues":{}})"},
    LoadCase{"TrailingText", R"({"version":1,"queues":{}} x)"},
    LoadCase{"ItemWithoutId",
             R"({"version":1,"queues":{"c":[{"content":"x","created_at":"t","updated_at":"t"}]}})"},
    LoadCase{
        "MetadataWithoutKind",
        R"({"version":1,"queues":{"c":[{"id":"i","content":"x","created_at":"t","updated_at":"t","metadata":{"goal":"g"}}]}})"},
    LoadCase{"SteersNull", R"({"version":1,"queues":{},"pending_steers":null})"}};

INSTANTIATE_TEST_SUITE_P(Table, TurnQueueStoreDamaged, ::testing::ValuesIn(kDamagedFiles),
                         load_case_name);

TEST(TurnQueueStore, TextThatIsNotUtf8StopsTheStartAndIsNotCopied) {
    QueueFixture fixture;
    // The byte 0xff cannot occur in UTF-8, and the JSON before it is complete. Were the text
    // parsed before its encoding is checked, this would count as trailing text and be copied aside
    // like the damaged files above.
    const std::string bad = "{\"version\":1,\"queues\":{\"c\":[]}}\xff";
    write_text(fixture.file(), bad);
    // The manager is opened directly because the error of the failed start is what the test needs.
    const auto opened = TurnQueueManager::open(fixture.folder());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Failed to read prompt queues: stream did not contain valid UTF-8");
    EXPECT_TRUE(corrupt_copies(fixture.folder()).empty());
    EXPECT_EQ(file_text(fixture.file()), bad);
}

TEST(TurnQueueStore, UnreadableFileStopsTheStart) {
    QueueFixture fixture;
    // A directory under the store's name makes reading fail for root as well, which taking away
    // permissions would not.
    fs::create_directory(fixture.file());
    const auto opened = TurnQueueManager::open(fixture.folder());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Failed to read prompt queues: Is a directory");
}

TEST(TurnQueueStore, FolderThatCannotBeCreatedStopsTheStart) {
    tarn::testing::TempDir dir;
    // A path that runs through a regular file cannot be created as a folder. The test pins the
    // start of the message and leaves the system's part open.
    write_text(dir / "blocker", "a file where a folder should be");
    const auto opened = TurnQueueManager::open(dir / "blocker" / "data");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("Failed to create app data directory: "))
        << opened.error();
}

TEST(TurnQueueStore, FirstStartCreatesTheFolderButNoFileUntilASavedChange) {
    tarn::testing::TempDir dir;
    const fs::path folder = dir / "nested" / "data";
    auto manager = TurnQueueManager::open(folder);
    ASSERT_TRUE(manager) << manager.error();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder / kStoreFileName));

    const SnapshotListener ignore = [](const TurnQueueSnapshot&) {};
    // Beginning and finishing a turn leaves no items behind, so neither the store nor the log may
    // appear. The first queued prompt then creates the log.
    ASSERT_TRUE(turn_queue_begin(*manager, ignore, "c", "t"));
    ASSERT_TRUE(turn_queue_finish(*manager, ignore, "c", "t"));
    EXPECT_FALSE(fs::exists(folder / kStoreFileName));
    EXPECT_FALSE(fs::exists(folder / kChangeLogFileName));
    ASSERT_TRUE(turn_queue_submit(*manager, ignore, "c", "p", TurnInputMode::Queue, std::nullopt));
    EXPECT_TRUE(fs::exists(folder / kChangeLogFileName));
}

TEST(TurnQueueStore, FailedSaveChangesNothingAndSendsNothing) {
    QueueFixture fixture;
    auto& manager = fixture.manager();
    // This first submit does two jobs: it creates the log that is swapped out below, and it leaves
    // an item that the failed changes must not disturb.
    ASSERT_TRUE(turn_queue_submit(manager, fixture.listener(), "c", "kept", TurnInputMode::Queue,
                                  std::nullopt));
    const auto before = turn_queue_snapshots(manager);
    const auto events = fixture.events.size();
    // With a directory in place of the log, the next save cannot write, while the manager in
    // memory still works.
    fs::remove(fixture.log_file());
    fs::create_directory(fixture.log_file());

    const auto submitted = turn_queue_submit(manager, fixture.listener(), "c", "lost",
                                             TurnInputMode::Queue, std::nullopt);
    ASSERT_FALSE(submitted);
    EXPECT_EQ(submitted.error(), "Failed to save prompt queues: Is a directory");
    // The steer goes to a conversation that does not exist yet, so the comparison below also
    // catches an empty entry left behind by the failure.
    const auto steered = turn_queue_submit(manager, fixture.listener(), "other", "lost",
                                           TurnInputMode::Steer, std::nullopt);
    ASSERT_FALSE(steered);
    EXPECT_EQ(turn_queue_snapshots(manager), before);
    EXPECT_EQ(fixture.events.size(), events);
    // No temporary file is left beside the store.
    EXPECT_EQ(std::distance(fs::directory_iterator(fixture.folder()), fs::directory_iterator()), 1);
}

TEST(TurnQueueStore, SteersDroppedByBeginStayInTheFileUntilTheNextWrite) {
    QueueFixture fixture;
    auto& manager = fixture.manager();
    const auto listener = fixture.listener();
    ASSERT_TRUE(turn_queue_begin(manager, listener, "c", "t1"));
    ASSERT_TRUE(
        turn_queue_submit(manager, listener, "c", "steer", TurnInputMode::Steer, std::nullopt));
    // Beginning the turn again empties the pending steers in memory without saving that, so the
    // saved state still holds the steer and the restart below brings it back as a queue item.
    ASSERT_TRUE(turn_queue_begin(manager, listener, "c", "t1"));
    EXPECT_TRUE(turn_queue_snapshot(manager, "c").pending_steers.empty());

    fixture.restart();
    const auto restored = turn_queue_snapshot(fixture.manager(), "c");
    EXPECT_EQ(contents(restored.queued), std::vector<std::string>{"steer"});
    EXPECT_FALSE(restored.is_running);
}

TEST(TurnQueueStore, CreateUsesTheApplicationDataFolder) {
    tarn::testing::TempDir dir;
    // The environment variable is set inside the lambda, while the path is checked after it has
    // returned. The manager must therefore have settled its folder during create.
    auto manager = [&] {
        const tarn::testing::ScopedEnv data_home{{"XDG_DATA_HOME", dir.path().string()}};
        const platform::shell::AppPaths paths("dev.test.turnqueue");
        return TurnQueueManager::create(paths);
    }();
    ASSERT_TRUE(manager) << manager.error();
    EXPECT_EQ(manager->file_path(), dir.path() / "dev.test.turnqueue" / kStoreFileName);
}

} // namespace
} // namespace tarn::turns::queue
