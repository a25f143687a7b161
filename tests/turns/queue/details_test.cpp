/*
 * Checks finer points of the queue calls: which fields an update or a promotion keeps, what an
 * unknown conversation answers, the order of snapshots and how items sharing an id are handled.
 * The tests work on the fixture's manager and pass its listener to the calls that change
 * something; the fixture's events then show whether a call was announced. The two tests that
 * compare times bring a clock that moves on at each reading.
 */
#include <gtest/gtest.h>

#include "queue_fixture.hpp"

namespace tarn::turns::queue {
namespace {

using std::chrono::system_clock;
using testing::contents;
using testing::QueueFixture;

// Every reading of the clock is one millisecond later than the one before.
Clock stepping_clock() {
    // The time is on the heap so that copies of the returned function share it; a copy holding its
    // own time would repeat readings another copy had already given.
    auto now = std::make_shared<system_clock::time_point>(
        system_clock::time_point(std::chrono::seconds(1714555800)));
    return [now] {
        *now += std::chrono::milliseconds(1);
        return *now;
    };
}

TEST(TurnQueueDetails, UpdateKeepsIdentityAndPlaceAndRenewsUpdateTime) {
    QueueFixture fixture(stepping_clock());
    auto& manager = fixture.manager();
    const auto listener = fixture.listener();
    const auto first = *turn_queue_submit(manager, listener, "c", "one", TurnInputMode::Queue,
                                          TurnQueueItemMetadata{"goal", "s", "g-at", "g"});
    turn_queue_submit(manager, listener, "c", "two", TurnInputMode::Queue, std::nullopt);

    const auto snapshot = turn_queue_update(manager, listener, "c", first.queued_item->id, " uno ");
    ASSERT_TRUE(snapshot);
    const auto& updated = snapshot->queued.front();
    EXPECT_EQ(updated.id, first.queued_item->id);
    EXPECT_EQ(updated.content, "uno");
    EXPECT_EQ(updated.created_at, first.queued_item->created_at);
    EXPECT_EQ(updated.metadata, first.queued_item->metadata);
    EXPECT_NE(updated.updated_at, first.queued_item->updated_at);
    EXPECT_EQ(contents(snapshot->queued), (std::vector<std::string>{"uno", "two"}));
}

TEST(TurnQueueDetails, PromotionKeepsIdAndRenewsUpdateTime) {
    QueueFixture fixture(stepping_clock());
    auto& manager = fixture.manager();
    const auto listener = fixture.listener();
    // The arrow binds tighter than the star: the result is opened first, then its queued_item,
    // which is copied before the temporary result is gone.
    const auto item =
        *turn_queue_submit(manager, listener, "c", "first", TurnInputMode::Queue, std::nullopt)
             ->queued_item;

    const auto promoted =
        turn_queue_promote(manager, listener, "c", item.id, TurnInputMode::Interrupt);
    ASSERT_TRUE(promoted);
    // Promotion to an interrupt hands nothing back: the item stays in the queue under its id, and
    // the caller is told to abort.
    EXPECT_FALSE(promoted->queued_item);
    EXPECT_TRUE(promoted->should_abort);
    ASSERT_EQ(promoted->snapshot.queued.size(), 1u);
    EXPECT_EQ(promoted->snapshot.queued.front().id, item.id);
    EXPECT_EQ(promoted->snapshot.queued.front().created_at, item.created_at);
    EXPECT_NE(promoted->snapshot.queued.front().updated_at, item.updated_at);
    EXPECT_TRUE(promoted->snapshot.interrupt_requested);
}

TEST(TurnQueueDetails, ReadingNeverCreatesStateButChangingDoes) {
    QueueFixture fixture;
    auto& manager = fixture.manager();
    EXPECT_FALSE(turn_queue_peek(manager, "ghost"));
    const auto empty = turn_queue_snapshot(manager, "ghost");
    EXPECT_EQ(empty.conversation_id, "ghost");
    EXPECT_FALSE(empty.active_turn_id);
    EXPECT_FALSE(empty.is_running);
    EXPECT_TRUE(empty.queued.empty() && empty.pending_steers.empty());
    EXPECT_EQ(empty.pending_steer_count, 0u);
    EXPECT_FALSE(empty.interrupt_requested);
    EXPECT_TRUE(turn_queue_snapshots(manager).empty());
    EXPECT_TRUE(fixture.events.empty());

    // An ack counts as a change even when no item has that id, so it succeeds and creates the
    // conversation, whose state equals the empty answer given before.
    ASSERT_TRUE(turn_queue_ack(manager, fixture.listener(), "ghost", "nothing"));
    const auto all = turn_queue_snapshots(manager);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front(), empty);
}

TEST(TurnQueueDetails, SnapshotsAreInByteOrderAndTheEmptyIdIsAConversation) {
    QueueFixture fixture;
    auto& manager = fixture.manager();
    for (const char* id : {"b", "a", "B", "ab", ""}) {
        // An empty id has the terminator as its first character, so it gets the text "empty",
        // which the peek at the end looks for.
        ASSERT_TRUE(turn_queue_submit(manager, fixture.listener(), id, id[0] ? id : "empty",
                                      TurnInputMode::Queue, std::nullopt));
    }
    std::vector<std::string> ids;
    for (const auto& snapshot : turn_queue_snapshots(manager)) {
        ids.push_back(snapshot.conversation_id);
    }
    // Capital letters come before small ones in byte order, and an id comes before a longer one
    // that begins with it: "a" before "ab".
    EXPECT_EQ(ids, (std::vector<std::string>{"", "B", "a", "ab", "b"}));
    EXPECT_EQ(turn_queue_peek(manager, "")->content, "empty");
}

TEST(TurnQueueDetails, PeekAnswersTheFrontWithoutTakingIt) {
    QueueFixture fixture;
    auto& manager = fixture.manager();
    turn_queue_submit(manager, fixture.listener(), "c", "A", TurnInputMode::Queue, std::nullopt);
    turn_queue_submit(manager, fixture.listener(), "c", "B", TurnInputMode::Queue, std::nullopt);
    // Counted after the submissions, so that an event from the peeks would show.
    const auto events = fixture.events.size();
    EXPECT_EQ(turn_queue_peek(manager, "c")->content, "A");
    EXPECT_EQ(turn_queue_peek(manager, "c")->content, "A");
    EXPECT_EQ(fixture.events.size(), events);
}

TEST(TurnQueueDetails, ItemsSharingAnIdAreAllDeletedButUpdatedFrontFirst) {
    QueueFixture fixture;
    // The %s is a plain marker that the lambda below replaces, not a format string.
    const std::string item = R"({"id":"same","content":"%s","created_at":"t","updated_at":"t"})";
    auto with = [&](const char* content) {
        auto text = item;
        text.replace(text.find("%s"), 2, content);
        return text;
    };
    // The items go straight into the store file; the restart then loads them with their shared id.
    testing::write_text(fixture.file(), R"({"version":1,"queues":{"c":[)" + with("one") + "," +
                                            with("two") + "," + with("three") + "]}}");
    fixture.restart();
    auto& manager = fixture.manager();
    const auto updated = turn_queue_update(manager, fixture.listener(), "c", "same", "first");
    ASSERT_TRUE(updated);
    EXPECT_EQ(contents(updated->queued), (std::vector<std::string>{"first", "two", "three"}));
    const auto deleted = turn_queue_delete(manager, fixture.listener(), "c", "same");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->queued.empty());
}

} // namespace
} // namespace tarn::turns::queue
