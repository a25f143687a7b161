/*
 * Tests the triggers that rebuild_sync_capture installs to record local changes of synchronised
 * tables. A change updates the record's version and deleted flag in sync_row_state and its single
 * pending entry in sync_change_queue. The tests run plain SQL on a prepared database and read
 * those two tables back. The later ones run the rebuild on databases with leftovers, with an older
 * queue table or with a forced failure, to show that it cleans up, upgrades and leaves no
 * half-finished work.
 */
#include "sync/capture/capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sync_test_db.hpp"
#include "sync/sql/schema.hpp"

namespace tarn::sync::capture {
namespace {

using testing::exec;
using testing::rows;
using testing::scalar;

// Record keys have the form table|{primary key as JSON}. The helpers place them unescaped in SQL,
// so a key must not contain a single quote.
class Capture : public ::testing::Test {
protected:
    // Null means the record was never captured. A deleted record still has a row here, with
    // `deleted` set to 1.
    Json state(const std::string& key) {
        auto found =
            rows(db_, "SELECT row_version, deleted FROM sync_row_state WHERE record_key = '" + key +
                          "'");
        return found.empty() ? Json(nullptr) : found[0];
    }
    Json queued(const std::string& key) {
        auto found = rows(db_, "SELECT op, row_version, base_cursor, row_json FROM "
                               "sync_change_queue WHERE record_key = '" +
                                   key + "'");
        return found.empty() ? Json(nullptr) : found[0];
    }
    // Works for upsert entries only: a delete entry has null instead of row text, and that cannot
    // be read as a string.
    std::vector<std::string> row_keys(const Json& queue_row) {
        const auto row = Json::parse(queue_row["row_json"].get<std::string>());
        std::vector<std::string> keys;
        for (const auto& [key, value] : row.items()) {
            keys.push_back(key);
        }
        return keys;
    }
    Json queue_count() { return scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"); }

    testing::SyncTestDb file_;
    platform::sqlite::Connection db_ = file_.connect();
};

TEST_F(Capture, PreparedDatabaseHasThreeTriggersPerSynchronisedTable) {
    auto tables = sync::sql::load_sync_table_info(db_);
    ASSERT_TRUE(tables) << tables.error();
    EXPECT_EQ(tables->size(), 33u);
    // Three triggers for each of the 33 tables make 99.
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                          "name LIKE 'sync_capture_%'"),
              99);
    for (const auto& table : *tables) {
        for (const char* kind : {"insert", "update", "delete"}) {
            // A trigger is named sync_capture_, then the kind, then the table. Looking up the
            // table behind each name also catches a trigger attached to the wrong table.
            EXPECT_EQ(scalar(db_, "SELECT tbl_name FROM sqlite_master WHERE type = 'trigger' AND "
                                  "name = 'sync_capture_" +
                                      std::string(kind) + "_" + table.table_name + "'"),
                      table.table_name);
        }
    }
    // A prepared database starts with capture switched on and nothing pulled yet.
    EXPECT_EQ(
        rows(db_, "SELECT key, value FROM sync_meta ORDER BY key").dump(),
        R"([{"key":"capture_suspended","value":"0"},{"key":"last_pulled_cursor","value":"0"}])");
}

TEST_F(Capture, RebuildingAgainChangesNothing) {
    exec(db_, "INSERT INTO conversations (id) VALUES ('c1')");
    // A cursor other than the initial 0 shows whether a rebuild resets a value that is already
    // there.
    exec(db_, "UPDATE sync_meta SET value = '12' WHERE key = 'last_pulled_cursor'");
    const auto before = testing::dump_tables(db_);
    // The stored SQL is compared too, so the triggers must come out of a rebuild word for word the
    // same.
    const auto schema_before =
        rows(db_, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    ASSERT_TRUE(rebuild_sync_capture(db_));
    ASSERT_TRUE(rebuild_sync_capture(db_));
    EXPECT_EQ(testing::dump_tables(db_), before);
    EXPECT_EQ(rows(db_, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"),
              schema_before);
}

TEST_F(Capture, InsertUpdateDeleteAndReinsertOfOneRecord) {
    exec(db_, "INSERT INTO conversations (id) VALUES ('c1')");
    // Set after the conversation is inserted, so the message's entry gets base cursor 7, the value
    // at the time of its own change.
    exec(db_, "UPDATE sync_meta SET value = '7' WHERE key = 'last_pulled_cursor'");
    const std::string key = R"(messages|{"id":"m1"})";

    exec(db_, "INSERT INTO messages (id, conversation_id, role, content, sequence) "
              "VALUES ('m1', 'c1', 'user', 'hello', 1)");
    EXPECT_EQ(state(key).dump(), R"({"deleted":0,"row_version":1})");
    auto entry = queued(key);
    EXPECT_EQ(entry["op"], "upsert");
    EXPECT_EQ(entry["row_version"], 1);
    EXPECT_EQ(entry["base_cursor"], 7);
    // The entry carries the whole row, including columns the insert did not name, such as metadata
    // and tool_calls.
    EXPECT_EQ(row_keys(entry),
              (std::vector<std::string>{"content", "conversation_id", "created_at", "id",
                                        "metadata", "role", "sequence", "tool_calls"}));
    EXPECT_EQ(Json::parse(entry["row_json"].get<std::string>())["content"], "hello");

    // A second change replaces the pending entry and raises the version from 1 to 2. The queue
    // holds the latest row, not a history.
    exec(db_, "UPDATE messages SET content = 'edited' WHERE id = 'm1'");
    EXPECT_EQ(state(key).dump(), R"({"deleted":0,"row_version":2})");
    entry = queued(key);
    EXPECT_EQ(entry["row_version"], 2);
    EXPECT_EQ(Json::parse(entry["row_json"].get<std::string>())["content"], "edited");

    // The state row outlives the deleted message, so the version goes on to 3. The entry turns
    // into a delete without row text.
    exec(db_, "DELETE FROM messages WHERE id = 'm1'");
    EXPECT_EQ(state(key).dump(), R"({"deleted":1,"row_version":3})");
    entry = queued(key);
    EXPECT_EQ(entry["op"], "delete");
    EXPECT_EQ(entry["row_version"], 3);
    EXPECT_TRUE(entry["row_json"].is_null());

    // The same id continues at version 4 and loses its deleted mark. Starting again at 1 would
    // make the new row look older than its own deletion.
    exec(db_, "INSERT INTO messages (id, conversation_id, role, content, sequence) "
              "VALUES ('m1', 'c1', 'user', 'again', 2)");
    EXPECT_EQ(state(key).dump(), R"({"deleted":0,"row_version":4})");
    EXPECT_EQ(queued(key)["op"], "upsert");
    // Only the record of the conversation and the message are queued, one row each.
    EXPECT_EQ(queue_count(), 2);
}

TEST_F(Capture, UpdatesOfNonPortableColumnsAloneAreNotCaptured) {
    exec(db_, "INSERT INTO bots (id, name) VALUES ('b1', 'Ada')");
    const std::string key = R"(bots|{"id":"b1"})";
    // The complete queue rows are kept for comparison, so an update that merely refreshed the
    // change time would be noticed as well.
    const auto first = rows(db_, "SELECT * FROM sync_change_queue");

    for (const char* update : {"UPDATE bots SET workspace_path = '/w' WHERE id = 'b1'",
                               "UPDATE bots SET directory_access_json = '[1]' WHERE id = 'b1'",
                               "UPDATE bots SET updated_at = 'later' WHERE id = 'b1'"}) {
        exec(db_, update);
        EXPECT_EQ(rows(db_, "SELECT * FROM sync_change_queue"), first) << update;
        EXPECT_EQ(state(key)["row_version"], 1) << update;
    }

    exec(db_, "UPDATE bots SET name = 'Grace' WHERE id = 'b1'");
    auto entry = queued(key);
    // The version is 2, not 5: the three updates before used up no version numbers.
    EXPECT_EQ(entry["row_version"], 2);
    auto row = Json::parse(entry["row_json"].get<std::string>());
    EXPECT_EQ(row["name"], "Grace");
    // Columns that do not trigger capture are also left out of the row text, so their local values
    // do not travel with other changes.
    for (const char* local : {"workspace_path", "directory_access_json", "updated_at"}) {
        EXPECT_FALSE(row.contains(local)) << local;
    }
}

TEST_F(Capture, KeyOnlyUpdatesAreNotCapturedAndKeyPlusValueUpdatesUseTheNewKey) {
    exec(db_, "INSERT INTO sender_groups (id, name) VALUES ('g1', 'Friends')");
    exec(db_, "INSERT INTO sender_groups (id, name) VALUES ('g2', 'Family')");
    // Removes the entries of the two inserts, so the checks below see only what the updates queue.
    exec(db_, "DELETE FROM sync_change_queue");

    // An update that changes nothing but the key queues no entry, neither for the old key nor for
    // the new one.
    exec(db_, "UPDATE sender_groups SET id = 'g1b' WHERE id = 'g1'");
    EXPECT_EQ(queue_count(), 0);

    // With a value changed as well, one upsert is queued under the new key g2b, and none under g2.
    exec(db_, "UPDATE sender_groups SET id = 'g2b', name = 'Kin' WHERE id = 'g2'");
    EXPECT_EQ(rows(db_, "SELECT record_key, op FROM sync_change_queue").dump(),
              R"([{"op":"upsert","record_key":"sender_groups|{\"id\":\"g2b\"}"}])");
}

TEST_F(Capture, CompositeKeysAreWrittenInKeyOrder) {
    exec(db_, "INSERT INTO sender_groups (id) VALUES ('g1')");
    // The columns are named in another order than in the key. The expected text still starts with
    // group_id, since keys are compared as text and one record must give one spelling.
    exec(db_, "INSERT INTO sender_group_members (sender_identity, group_id) VALUES ('tg:1', 'g1')");
    exec(db_, "INSERT INTO memory_packs (id, title) VALUES ('p1', 'Pack')");
    exec(db_, "INSERT INTO memory_mounts (pack_id, owner_id, owner_type) "
              "VALUES ('p1', 'c9', 'conversation')");
    EXPECT_EQ(
        rows(db_, "SELECT record_key, pk_json FROM sync_row_state WHERE table_name IN "
                  "('sender_group_members', 'memory_mounts') ORDER BY record_key")
            .dump(),
        R"([{"pk_json":"{\"owner_type\":\"conversation\",\"owner_id\":\"c9\",\"pack_id\":\"p1\"}",)"
        R"("record_key":"memory_mounts|{\"owner_type\":\"conversation\",\"owner_id\":\"c9\",\"pack_id\":\"p1\"}"},)"
        R"({"pk_json":"{\"group_id\":\"g1\",\"sender_identity\":\"tg:1\"}",)"
        R"("record_key":"sender_group_members|{\"group_id\":\"g1\",\"sender_identity\":\"tg:1\"}"}])");
}

TEST_F(Capture, SuspendedCaptureWritesNothing) {
    struct Case {
        const char* setting;
        bool captured;
    };
    // A missing setting counts as "0", so only the value '1' of these three stops capture.
    for (const Case& c :
         {Case{"INSERT OR REPLACE INTO sync_meta VALUES ('capture_suspended', '1')", false},
          Case{"INSERT OR REPLACE INTO sync_meta VALUES ('capture_suspended', '0')", true},
          Case{"DELETE FROM sync_meta WHERE key = 'capture_suspended'", true}}) {
        // Every case starts from empty sync tables. The channel is deleted at the end of each
        // case, so the same id can be inserted again.
        exec(db_, "DELETE FROM sync_change_queue; DELETE FROM sync_row_state");
        exec(db_, c.setting);
        exec(db_, "INSERT INTO channels (id, name, platform) VALUES ('ch', 'n', 'tg')");
        exec(db_, "UPDATE channels SET name = 'm' WHERE id = 'ch'");
        // Counted before the delete, so that a failure tells whether the insert and update or the
        // delete behaved wrongly.
        const auto after_update = scalar(db_, "SELECT COUNT(*) FROM sync_row_state");
        exec(db_, "DELETE FROM channels WHERE id = 'ch'");
        // Three changes of one record share one row in each table, so the count is 1 and the
        // version is 3.
        const int expected = c.captured ? 1 : 0;
        EXPECT_EQ(after_update, expected) << c.setting;
        EXPECT_EQ(queue_count(), expected) << c.setting;
        EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_row_state"), expected) << c.setting;
        if (c.captured) {
            EXPECT_EQ(state(R"(channels|{"id":"ch"})").dump(), R"({"deleted":1,"row_version":3})");
        }
    }
}

TEST_F(Capture, RolledBackChangesLeaveNoSyncRows) {
    // Triggers run inside the transaction of the statement that fires them, so a rollback takes
    // their rows away together with the change.
    exec(db_,
         "BEGIN; INSERT INTO channels (id, name, platform) VALUES ('ch', 'n', 'tg'); ROLLBACK");
    EXPECT_EQ(queue_count(), 0);
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_row_state"), 0);
}

TEST_F(Capture, TablesThatLeftTheListLoseTheirTriggersAndSyncRows) {
    // Sets up leftovers of several kinds. The upper-case name with an X before the table name
    // still matches a LIKE pattern such as 'sync_capture_update_%', because LIKE ignores ASCII
    // case and reads _ as any character. "keep_me" lacks the prefix and has to survive. The rows
    // name a table that is no longer synchronised, one that does not exist, and the sync tables
    // themselves.
    exec(db_, R"sql(
        CREATE TABLE legacy_notes (id TEXT PRIMARY KEY, body TEXT);
        CREATE TRIGGER sync_capture_insert_legacy_notes AFTER INSERT ON legacy_notes
        BEGIN SELECT 1; END;
        CREATE TRIGGER "SYNC_CAPTURE_UPDATEXlegacy_notes" AFTER UPDATE ON legacy_notes
        BEGIN SELECT 1; END;
        CREATE TRIGGER sync_capture_delete_meta AFTER DELETE ON sync_meta BEGIN SELECT 1; END;
        CREATE TRIGGER keep_me AFTER INSERT ON legacy_notes BEGIN SELECT 1; END;
        INSERT INTO sync_change_queue (record_key, table_name, pk_json, op, row_version, changed_at)
        VALUES ('legacy_notes|{"id":"n"}', 'legacy_notes', '{"id":"n"}', 'upsert', 1, 't'),
               ('gone|{"id":"x"}', 'gone', '{"id":"x"}', 'delete', 1, 't'),
               ('sync_meta|{"key":"k"}', 'sync_meta', '{"key":"k"}', 'upsert', 1, 't');
        INSERT INTO sync_row_state (record_key, table_name, pk_json, row_version, changed_at)
        VALUES ('legacy_notes|{"id":"n"}', 'legacy_notes', '{"id":"n"}', 1, 't'),
               ('sync_row_state|{}', 'sync_row_state', '{}', 1, 't');
        INSERT INTO conversations (id) VALUES ('c1');
    )sql");
    ASSERT_TRUE(rebuild_sync_capture(db_));
    // Triggers with the prefix go even when they sit on sync_meta, while the unrelated one stays.
    EXPECT_EQ(rows(db_, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND "
                        "tbl_name IN ('legacy_notes', 'sync_meta')")
                  .dump(),
              R"([{"name":"keep_me"}])");
    // Rows for legacy_notes and gone are removed, and rows that name a sync table are kept. The
    // conversations row comes from the insert at the end of the setup.
    EXPECT_EQ(rows(db_, "SELECT table_name FROM sync_change_queue ORDER BY table_name").dump(),
              R"([{"table_name":"conversations"},{"table_name":"sync_meta"}])");
    EXPECT_EQ(rows(db_, "SELECT table_name FROM sync_row_state ORDER BY table_name").dump(),
              R"([{"table_name":"conversations"},{"table_name":"sync_row_state"}])");
}

TEST_F(Capture, OlderQueueTableGainsItsNewColumns) {
    testing::TempDir dir("tarn-sync-old-queue");
    const auto file = dir / "old.db";
    {
        // Opened directly rather than through the fixture, so the file holds just the tables
        // created here. The rebuild has to cope with a database in which conversations is the only
        // data table.
        auto old = platform::sqlite::Connection::open(file, {});
        ASSERT_TRUE(old) << old.error();
        exec(*old, R"sql(
            CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT);
            CREATE TABLE sync_change_queue (record_key TEXT PRIMARY KEY, table_name TEXT NOT NULL,
                pk_json TEXT NOT NULL, op TEXT NOT NULL, row_version INTEGER NOT NULL,
                changed_at TEXT NOT NULL);
            INSERT INTO sync_change_queue VALUES ('k', 'conversations', '{}', 'delete', 4, 't');
        )sql");
        ASSERT_TRUE(rebuild_sync_capture(*old));
        // The old row keeps its version 4. The added columns take 0 and null, so the waiting
        // change is not lost in the upgrade.
        EXPECT_EQ(
            rows(*old, "SELECT base_cursor, row_json, row_version FROM sync_change_queue").dump(),
            R"([{"base_cursor":0,"row_json":null,"row_version":4}])");
    }
}

// Refuses the creation of the capture triggers of one table, so the set-up fails half-way.
int refuse_session_triggers(void*, int action, const char*, const char* table, const char*,
                            const char*) {
    // SQLite asks this callback while it prepares a statement. For a trigger's creation the first
    // text argument is the trigger name and the second the table. Denying makes that statement
    // fail with "not authorized".
    if (action == SQLITE_CREATE_TRIGGER && table != nullptr && std::string(table) == "sessions") {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

TEST_F(Capture, AFailingSetUpLeavesTheDatabaseAsItWas) {
    // Each leftover is something a successful rebuild would change: the old trigger and its state
    // row would go, and the missing cursor would be added. Any step not undone would therefore
    // show.
    exec(db_, R"sql(
        CREATE TABLE legacy_notes (id TEXT PRIMARY KEY);
        CREATE TRIGGER sync_capture_insert_legacy_notes AFTER INSERT ON legacy_notes
        BEGIN SELECT 1; END;
        INSERT INTO sync_row_state (record_key, table_name, pk_json, row_version, changed_at)
        VALUES ('legacy_notes|{"id":"n"}', 'legacy_notes', '{"id":"n"}', 1, 't');
        DELETE FROM sync_meta WHERE key = 'last_pulled_cursor';
    )sql");
    const auto before = testing::dump_tables(db_);
    const auto schema_before =
        rows(db_, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");

    sqlite3_set_authorizer(db_.raw(), refuse_session_triggers, nullptr);
    auto rebuilt = rebuild_sync_capture(db_);
    // Taken off right after the call, because the callback stays on the connection and would make
    // the final rebuild fail too.
    sqlite3_set_authorizer(db_.raw(), nullptr, nullptr);

    ASSERT_FALSE(rebuilt);
    EXPECT_EQ(rebuilt.error(), "Failed to execute sync infrastructure statement: not authorized");
    // The tables and the schema must both match, so dropped triggers, deleted rows and new
    // definitions are all rolled back together.
    EXPECT_EQ(testing::dump_tables(db_), before);
    EXPECT_EQ(rows(db_, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"),
              schema_before);
    // The connection is usable again: no transaction was left open.
    EXPECT_TRUE(rebuild_sync_capture(db_));
}

} // namespace
} // namespace tarn::sync::capture
