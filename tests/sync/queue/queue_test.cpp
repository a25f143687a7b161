/*
 * Tests reading, clearing and summarising the queue of local changes, and storing the pull cursor.
 * Entries get into the queue in two ways: ordinary statements on synced tables, which the triggers
 * capture, and queue_row, which writes entries directly, including ones the triggers would not
 * produce. The tests then call the queue functions on the fixture's connection and look at the
 * tables with plain SQL to see what is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sync_test_db.hpp"
#include "sync/queue/clear.hpp"
#include "sync/queue/cursor.hpp"
#include "sync/queue/reader.hpp"
#include "sync/queue/status.hpp"

namespace tarn::sync::queue {
namespace {

using testing::exec;
using testing::rows;
using testing::scalar;
class Queue : public ::testing::Test {
protected:
    // Records a failed read and goes on with an empty list, so a test that indexes the result has
    // to assert its size first.
    std::vector<SyncRecordChangePayload> read(std::int64_t limit) {
        auto changes = get_queued_changes(db_, limit);
        EXPECT_TRUE(changes) << changes.error();
        return changes.value_or(std::vector<SyncRecordChangePayload>{});
    }
    std::vector<std::string> keys(const std::vector<SyncRecordChangePayload>& changes) {
        std::vector<std::string> keys;
        for (const auto& change : changes) {
            keys.push_back(change.record_key);
        }
        return keys;
    }
    // Takes one or more parenthesised value lists in the column order below. They are pasted into
    // the statement as they are, so the caller does the SQL quoting.
    void queue_row(const std::string& values) {
        exec(db_,
             "INSERT INTO sync_change_queue (record_key, table_name, pk_json, op, row_version, "
             "changed_at, base_cursor, row_json) VALUES " +
                 values);
    }

    // Must stay above the connection: members are initialised in this order and destroyed in
    // reverse, so the connection is opened from an existing file_ and closed before file_ goes
    // away.
    testing::SyncTestDb file_;
    platform::sqlite::Connection db_ = file_.connect();
};

TEST_F(Queue, ReadsOldestFirstWithSanitisedRows) {
    // Leaves three entries. Deleting c1 turns its upsert into a delete and, by the cascade, that
    // of m1 too. The last statement gives all entries the same time, so that only the tie-break
    // decides their order.
    exec(db_, R"sql(
        INSERT INTO conversations (id) VALUES ('c1');
        INSERT INTO bots (id, name, workspace_path) VALUES ('b1', 'Ada', '/w');
        INSERT INTO messages (id, conversation_id, role, sequence, metadata) VALUES ('m1', 'c1',
            'user', 1, '{"dataProtection":{"displayParts":[{"originalValue":"x"}]}}');
        DELETE FROM conversations WHERE id = 'c1';
        UPDATE sync_change_queue SET changed_at = '2024-01-01T00:00:00.000Z';
    )sql");
    const auto changes = read(10);
    // Equal times come out by table name; the cascade deleted the message as well.
    EXPECT_EQ(keys(changes),
              (std::vector<std::string>{R"(bots|{"id":"b1"})", R"(conversations|{"id":"c1"})",
                                        R"(messages|{"id":"m1"})"}));
    ASSERT_EQ(changes.size(), 3u);
    // The path was set to '/w' by the insert but must not leave this device, while the name does.
    EXPECT_FALSE(changes[0].row->contains("workspace_path"));
    EXPECT_EQ(changes[0].row->at("name"), "Ada");
    EXPECT_EQ(json::write(changes[0].pk).dump(), R"({"id":"b1"})");
    EXPECT_EQ(changes[0].row_version, 1);
    EXPECT_EQ(changes[0].changed_at, "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(changes[1].op, SyncChangeOperation::Delete);
    EXPECT_FALSE(changes[1].row);
    EXPECT_EQ(changes[2].op, SyncChangeOperation::Delete);
    // The version is 2 because the insert counted as 1 and the delete as the next. The absent row
    // is written as an explicit null, not left out.
    EXPECT_EQ(
        json::write(changes[1]).dump(),
        R"({"recordKey":"conversations|{\"id\":\"c1\"}","table":"conversations","pk":{"id":"c1"},"op":"delete","rowVersion":2,"changedAt":"2024-01-01T00:00:00.000Z","row":null})");

    EXPECT_EQ(keys(read(1)), (std::vector<std::string>{R"(bots|{"id":"b1"})"}));
    EXPECT_TRUE(read(0).empty());
    // SQLite itself takes a negative LIMIT to mean no limit, so this pins down that a negative
    // number reads nothing here.
    EXPECT_TRUE(read(-3).empty());
}

TEST_F(Queue, StoredRowsAreScrubbedOnTheWayOutOnly) {
    exec(db_, R"sql(
        INSERT INTO conversations (id) VALUES ('c1');
        INSERT INTO messages (id, conversation_id, role, sequence, metadata) VALUES ('m1', 'c1',
            'user', 1, '{"dataProtection":{"displayParts":[{"originalValue":"x","kind":"k"}]}}');
    )sql");
    // Kept from before the read, to show at the end that reading has not rewritten the stored
    // text.
    const auto stored =
        scalar(db_, "SELECT row_json FROM sync_change_queue WHERE table_name = 'messages'");
    const auto changes = read(10);
    ASSERT_EQ(changes.size(), 2u);
    // Only originalValue is taken out of the display part; its kind stays, and originalsPersisted
    // is added as false.
    EXPECT_EQ(changes[1].row->at("metadata"),
              R"({"dataProtection":{"displayParts":[{"kind":"k"}],"originalsPersisted":false}})");
    EXPECT_EQ(scalar(db_, "SELECT row_json FROM sync_change_queue WHERE table_name = 'messages'"),
              stored);
}

TEST_F(Queue, UnreadableEntriesAreSkippedAndStayQueued) {
    exec(db_, "INSERT INTO channels (id, name, platform, token) VALUES ('ch', 'n', 'tg', 'x')");
    exec(db_, "CREATE TABLE notes (id TEXT PRIMARY KEY)");
    // Two entries that can't be turned into changes: one for a table this test made up, and one
    // with no stored row whose channel does not exist either. Their times '0' and '1' put them
    // ahead of the readable entry, which gets '2' below.
    queue_row(
        R"(('notes|{"id":"n"}', 'notes', '{"id":"n"}', 'upsert', 1, '0', 0, '{}'),)"
        R"(('channels|{"id":"gone"}', 'channels', '{"id":"gone"}', 'upsert', 1, '1', 0, NULL))");
    exec(db_, "UPDATE sync_change_queue SET row_json = NULL, changed_at = '2' "
              "WHERE record_key = 'channels|{\"id\":\"ch\"}'");

    // The skipped entries count against the limit.
    EXPECT_TRUE(read(2).empty());
    const auto changes = read(3);
    // The limit of 3 reaches past the two skipped entries to the readable one.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].record_key, R"(channels|{"id":"ch"})");
    // Without a stored row the current row is read, every portable column of it.
    EXPECT_EQ(changes[0].row->at("token"), "x");
    // The insert set four columns, so the seven here include those it left unset.
    EXPECT_EQ(changes[0].row->size(), 7u);
    // Reading removes nothing, neither the skipped entries nor the returned one.
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 3);
}

TEST_F(Queue, MalformedEntriesFailTheWholeRead) {
    struct Case {
        const char* values;
        const char* error;
    };
    // In turn: a key that is not JSON, an operation that does not exist, a row that is an array
    // instead of an object, and a key stored as a blob, which counts as missing. The texts are
    // only the start of the error, as parser details may follow.
    const Case cases[] = {
        {R"(('k1', 'channels', 'nope', 'upsert', 1, '1', 0, NULL))",
         "Failed to parse primary key for k1: "},
        {R"(('k2', 'channels', '{"id":"a"}', 'merge', 1, '1', 0, NULL))",
         "Queued sync row k2 has unsupported operation 'merge'."},
        {R"(('k3', 'channels', '{"id":"a"}', 'upsert', 1, '1', 0, '[1]'))",
         "Failed to parse queued row for k3: invalid type"},
        {R"(('k4', 'channels', X'7B7D', 'upsert', 1, '1', 0, '{}'))",
         "Missing queued primary key for k4: "},
    };
    for (const auto& c : cases) {
        // The entry of the previous case would otherwise still be there and could fail the read
        // first.
        exec(db_, "DELETE FROM sync_change_queue");
        // The op check of the table is bypassed to store what an older build might have left.
        exec(db_, "PRAGMA ignore_check_constraints = ON");
        queue_row(c.values);
        exec(db_, "PRAGMA ignore_check_constraints = OFF");
        auto changes = get_queued_changes(db_, 10);
        ASSERT_FALSE(changes) << c.values;
        EXPECT_TRUE(changes.error().starts_with(c.error)) << changes.error();
    }
}

TEST_F(Queue, ClearingRemovesOnlyEntriesStillAsRead) {
    exec(db_,
         "INSERT INTO channels (id, name, platform) VALUES ('a', 'n', 'tg'), ('b', 'n', 'tg'), "
         "('c', 'n', 'tg')");
    const auto read_before = read(10);
    ASSERT_EQ(read_before.size(), 3u);
    std::vector<QueuedChangeMatch> matches;
    for (const auto& change : read_before) {
        // Key, version and time together identify the state that was read, not just the record.
        matches.push_back({change.record_key, change.row_version, change.changed_at});
    }
    // Happens between reading and clearing, as a local edit during an upload would. The entry for
    // b now has version 2, so the match with version 1 no longer fits and the newer change stays
    // queued.
    exec(db_, "UPDATE channels SET name = 'newer' WHERE id = 'b'");
    // A match for an entry that does not exist is no error.
    matches.push_back({"no such key", 1, "t"});

    ASSERT_TRUE(clear_queued_changes(db_, matches));
    EXPECT_EQ(rows(db_, "SELECT record_key, row_version FROM sync_change_queue").dump(),
              R"([{"record_key":"channels|{\"id\":\"b\"}","row_version":2}])");
    // An empty list succeeds and deletes nothing; it does not mean everything.
    EXPECT_TRUE(clear_queued_changes(db_, {}));
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 1);

    // A negative version compares as 0.
    exec(db_, "UPDATE sync_change_queue SET row_version = 0");
    const auto changed_at =
        scalar(db_, "SELECT changed_at FROM sync_change_queue").get<std::string>();
    // The stored version was just set to 0, so the match with -7 removes the entry only because it
    // is raised to 0 first.
    ASSERT_TRUE(clear_queued_changes(
        db_, std::vector<QueuedChangeMatch>{{R"(channels|{"id":"b"})", -7, changed_at}}));
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 0);
}

TEST_F(Queue, TooManyMatchesFailAsAWholeAndDeleteNothing) {
    exec(db_, "INSERT INTO channels (id, name, platform) VALUES ('a', 'n', 'tg')");
    const auto first = read(1).at(0);
    // The one match that fits comes last, after 20000 that fit nothing. The entry still being
    // there after the failure shows that no part of the list was carried out.
    std::vector<QueuedChangeMatch> matches(20000, {"x", 1, "t"});
    matches.push_back({first.record_key, first.row_version, first.changed_at});
    auto cleared = clear_queued_changes(db_, matches);
    ASSERT_FALSE(cleared);
    EXPECT_TRUE(cleared.error().starts_with("Failed to clear queued sync changes: "))
        << cleared.error();
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 1);

    ASSERT_TRUE(clear_all_queued_changes(db_));
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 0);
    // Clearing the queue leaves the state kept for the row itself in place.
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_row_state"), 1);
}

TEST_F(Queue, StatusSummarisesTheQueue) {
    auto empty = get_queued_change_status(db_);
    ASSERT_TRUE(empty);
    EXPECT_EQ(json::write(*empty).dump(),
              R"({"count":0,"earliestChangedAt":null,"latestChangedAt":null})");
    EXPECT_EQ(has_queued_changes(db_), false);

    // The earliest time sits in the middle entry, so taking the first inserted one would give the
    // wrong answer.
    queue_row(R"(('a', 'channels', '{}', 'delete', 1, '2024-05-01', 0, NULL),)"
              R"(('b', 'channels', '{}', 'delete', 1, '2023-01-01', 0, NULL),)"
              R"(('c', 'channels', '{}', 'delete', 1, '2025-01-01', 0, NULL))");
    auto status = get_queued_change_status(db_);
    ASSERT_TRUE(status);
    EXPECT_EQ(json::write(*status).dump(),
              R"({"count":3,"earliestChangedAt":"2023-01-01","latestChangedAt":"2025-01-01"})");
    EXPECT_EQ(has_queued_changes(db_), true);
}

TEST_F(Queue, PullCursorIsStoredAsTextAndReadBackLeniently) {
    struct Stored {
        std::int64_t cursor;
        const char* text;
        std::int64_t read;
    };
    // A negative cursor is stored as "0", so -5 reads back as 0. The largest signed 64-bit value
    // survives the way through text unchanged.
    for (const auto& c :
         {Stored{42, "42", 42}, Stored{-5, "0", 0},
          Stored{9223372036854775807, "9223372036854775807", 9223372036854775807}}) {
        ASSERT_TRUE(set_last_pulled_cursor(db_, c.cursor));
        EXPECT_EQ(scalar(db_, "SELECT value FROM sync_meta WHERE key = 'last_pulled_cursor'"),
                  c.text);
        EXPECT_EQ(get_last_pulled_cursor(db_), c.read);
    }
    struct Text {
        const char* stored;
        std::int64_t read;
    };
    // Only digits with an optional single plus sign, within the 64-bit range, are read as a
    // number. A minus sign, a leading space, a fraction, an empty text or too many digits gives 0
    // and not an error.
    for (const auto& c :
         {Text{"abc", 0}, Text{"", 0}, Text{"12.5", 0}, Text{"+7", 7}, Text{"-7", 0}, Text{" 7", 0},
          Text{"+-7", 0}, Text{"+", 0}, Text{"99999999999999999999", 0}}) {
        // Relies on the row written by the loop above; without it the update would change nothing.
        exec(db_, std::string("UPDATE sync_meta SET value = '") + c.stored +
                      "' WHERE key = 'last_pulled_cursor'");
        EXPECT_EQ(get_last_pulled_cursor(db_), c.read) << c.stored;
    }
    // Written as a number instead of a text, the value is still read.
    exec(db_, "UPDATE sync_meta SET value = 5 WHERE key = 'last_pulled_cursor'");
    EXPECT_EQ(get_last_pulled_cursor(db_), 5);
    // With no row at all the cursor is 0, the same as for unreadable text.
    exec(db_, "DELETE FROM sync_meta WHERE key = 'last_pulled_cursor'");
    EXPECT_EQ(get_last_pulled_cursor(db_), 0);
    // A new cursor is inserted when the row is missing.
    ASSERT_TRUE(set_last_pulled_cursor(db_, 3));
    EXPECT_EQ(get_last_pulled_cursor(db_), 3);
}

} // namespace
} // namespace tarn::sync::queue
