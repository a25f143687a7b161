/*
 * Tests how `apply_manifest` writes remote changes into a local SQLite database. Most tests first
 * make local edits with plain SQL, which the database itself records in `sync_change_queue`, then
 * apply a delta or a snapshot. They compare the applied and skipped counts, the tables, the
 * pending queue, and the cursor and capture switch in `sync_meta`. Together they fix when a local
 * edit wins, what is skipped, and that a failure changes nothing.
 */
#include "sync/apply/manifest.hpp"

#include <gtest/gtest.h>

#include "support/sync_test_db.hpp"
#include "sync/manifests.hpp"
#include "sync/operations.hpp"

namespace tarn::sync::apply {
namespace {

using manifests::delta;
using manifests::remove;
using manifests::snapshot;
using manifests::upsert;
using tarn::testing::dump_tables;
using tarn::testing::exec;
using tarn::testing::rows;
using tarn::testing::scalar;
// GoogleTest builds a new fixture for each test, so no rows carry over. Setup SQL and apply share
// one connection.
class Apply : public ::testing::Test {
protected:
    Result<SyncApplyResult> run(const SyncApplyPayload& manifest, std::int64_t cursor = 1) {
        return apply_manifest(db_, manifest, cursor);
    }
    // Gives the counts or the error as one string, so a failed apply shows its message in the
    // comparison.
    std::string counts(const SyncApplyPayload& manifest, std::int64_t cursor = 1) {
        auto result = run(manifest, cursor);
        return result ? json::write(*result).dump() : "error: " + result.error();
    }
    // Values in `sync_meta` are text, so tests compare with "9" and not 9.
    Json meta(const char* key) {
        return scalar(db_, std::string("SELECT value FROM sync_meta WHERE key = '") + key + "'");
    }

    // Declared before the connection that is opened from it, and so destroyed after that
    // connection has closed.
    tarn::testing::SyncTestDb file_;
    platform::sqlite::Connection db_ = file_.connect();
};

TEST_F(Apply, EmptyDeltaOnlyStoresThePullCursor) {
    exec(db_, "INSERT INTO conversations (id) VALUES ('c1')");
    // Holds the pending insert of `c1`, which a pull without changes has to leave alone.
    const auto queue = rows(db_, "SELECT * FROM sync_change_queue");
    EXPECT_EQ(counts(delta({}), 9), R"({"applied":0,"skipped":0})");
    EXPECT_EQ(meta("last_pulled_cursor"), "9");
    // A negative cursor is stored as 0.
    EXPECT_EQ(counts(delta({}), -3), R"({"applied":0,"skipped":0})");
    EXPECT_EQ(meta("last_pulled_cursor"), "0");
    // Capture of local edits must be switched on again after an apply; left suspended, later edits
    // would never be queued.
    EXPECT_EQ(meta("capture_suspended"), "0");
    EXPECT_EQ(rows(db_, "SELECT * FROM sync_change_queue"), queue);
}

TEST_F(Apply, EmptySnapshotEmptiesSynchronisedTablesButManagedServices) {
    exec(db_, R"sql(
        INSERT INTO conversations (id) VALUES ('c1');
        INSERT INTO messages (id, conversation_id, role, sequence) VALUES ('m1', 'c1', 'user', 1);
        INSERT INTO managed_services (id, kind, name) VALUES ('svc', 'k', 'n');
        INSERT INTO settings (key, value) VALUES ('theme', 'dark');
    )sql");
    // Emptying the tables is not counted: the counts cover only records in the manifest, and there
    // are none.
    EXPECT_EQ(counts(snapshot({})), R"({"applied":0,"skipped":0})");
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM conversations"), 0);
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM messages"), 0);
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM managed_services"), 1);
    // The settings row survives a snapshot that does not mention it, as the managed service does.
    EXPECT_EQ(scalar(db_, "SELECT value FROM settings"), "dark");
    // The queued local inserts go as well, so nothing the snapshot removed is still waiting to be
    // pushed.
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 0);
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_row_state"), 0);
}

TEST_F(Apply, RemoteChangesLoseToNewerPendingLocalChangesInDeltasOnly) {
    struct Case {
        const char* name;
        bool is_snapshot;
        std::optional<std::int64_t> base_cursor;
        std::int64_t local_base_cursor;
        std::int64_t local_version;
        std::int64_t remote_version;
        bool applied;
    };
    // In a delta, a pending local change wins if the delta has no base cursor, if its own base is
    // higher, or if the bases are equal and the remote version is not higher. So base 6 against 5
    // skips remote version 9, while base 4 against 5 applies remote version 1 over local version
    // 9. At equal bases, 3 against 3 is skipped and 3 against 2 applied. A snapshot ignores all of
    // this.
    const Case cases[] = {
        {"no base cursor", false, std::nullopt, 0, 1, 9, false},
        {"local made on a newer state", false, 5, 6, 1, 9, false},
        {"same state, local version as new", false, 5, 5, 3, 3, false},
        {"local made on an older state", false, 5, 4, 9, 1, true},
        {"same state, remote version newer", false, 5, 5, 2, 3, true},
        {"snapshot always applies", true, std::nullopt, 9, 9, 1, true},
    };
    for (const auto& c : cases) {
        // The queue is cleared after the channel row, so that it also loses whatever that delete
        // added.
        exec(db_,
             "DELETE FROM channels; DELETE FROM sync_change_queue; DELETE FROM sync_row_state");
        exec(db_, "INSERT INTO channels (id, name, platform) VALUES ('ch', 'local', 'tg')");
        // The insert above left exactly one queue entry, so an update without WHERE gives it the
        // base cursor and version of the case.
        exec(db_,
             "UPDATE sync_change_queue SET base_cursor = " + std::to_string(c.local_base_cursor) +
                 ", row_version = " + std::to_string(c.local_version));
        auto change = upsert("channels", R"({"id":"ch"})",
                             R"({"id":"ch","name":"remote","platform":"tg"})", c.remote_version);
        auto manifest = c.is_snapshot ? snapshot({change}) : delta({change}, c.base_cursor);
        EXPECT_EQ(counts(manifest),
                  c.applied ? R"({"applied":1,"skipped":0})" : R"({"applied":0,"skipped":1})")
            << c.name;
        EXPECT_EQ(scalar(db_, "SELECT name FROM channels"), c.applied ? "remote" : "local")
            << c.name;
        // A beaten local change leaves the queue, or it would later be pushed over the remote row;
        // a winning one stays there to be pushed.
        EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), c.applied ? 0 : 1)
            << c.name;
    }
}

TEST_F(Apply, UnknownTablesAndUpsertsWithoutRowAreSkipped) {
    // The table exists but takes no part in the sync, so it must be skipped like the one that does
    // not exist. Otherwise a manifest could write to arbitrary local tables.
    exec(db_, "CREATE TABLE notes (id TEXT PRIMARY KEY)");
    auto rowless = upsert("channels", R"({"id":"x"})", "{}");
    rowless.row.reset();
    EXPECT_EQ(counts(delta({upsert("notes", R"({"id":"n"})", R"({"id":"n"})"),
                            upsert("nowhere", R"({"id":"n"})", R"({"id":"n"})"), rowless})),
              R"({"applied":0,"skipped":3})");
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM notes"), 0);
    // A skipped record leaves no version behind either.
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_row_state"), 0);
}

TEST_F(Apply, OneBadRecordAppliesNothing) {
    exec(db_, "INSERT INTO conversations (id, title) VALUES ('c0', 'local')");
    // Starts from a known cursor, so the dumps would differ if a failed apply stored its 50.
    exec(db_, "UPDATE sync_meta SET value = '4' WHERE key = 'last_pulled_cursor'");
    // Stands before the bad record in the manifest, so its insert has to be undone when that
    // record fails.
    const auto good = upsert("conversations", R"({"id":"c1"})", R"({"id":"c1","title":"new"})");
    const auto edit = upsert("conversations", R"({"id":"c0"})", R"({"id":"c0","title":"remote"})");
    struct Case {
        SyncRecordChangePayload bad;
        const char* error;
    };
    // The cases fail at three stages: a row without its key, a statement that breaks a CHECK, and
    // a missing parent found only at commit.
    const Case cases[] = {
        {upsert("conversations", R"({"id":"c2"})", R"({"title":"no key"})"),
         "Remote sync payload for 'conversations' is missing primary key 'id'."},
        {upsert("messages", R"({"id":"m"})",
                R"({"id":"m","conversation_id":"c1","role":"robot","sequence":1})"),
         "Failed to upsert remote row into messages: CHECK constraint failed: role IN "
         "('user','assistant','tool')"},
        {upsert("messages", R"({"id":"m"})",
                R"({"id":"m","conversation_id":"missing","role":"user","sequence":1})"),
         "Failed to commit sync apply transaction: FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        const auto before = dump_tables(db_);
        auto result = run(delta({good, edit, c.bad}), 50);
        // Stops the test here because the next line reads the error, which only a failed result
        // has.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(dump_tables(db_), before) << c.error;
        // The connection is left without an open transaction.
        EXPECT_TRUE(run(delta({}), 4));
    }
}

TEST_F(Apply, ForeignKeysAreCheckedAtTheEndOfTheManifest) {
    // The message comes before its conversation in the manifest, which works only if foreign keys
    // are checked at commit and not for each statement.
    const auto message = upsert("messages", R"({"id":"m"})",
                                R"({"id":"m","conversation_id":"c1","role":"user","sequence":1})");
    const auto parent = upsert("conversations", R"({"id":"c1"})", R"({"id":"c1"})");
    EXPECT_EQ(counts(delta({message, parent})), R"({"applied":2,"skipped":0})");
    EXPECT_EQ(scalar(db_, "SELECT conversation_id FROM messages"), "c1");
}

TEST_F(Apply, RowsMergeIntoLocalRowsWithoutTouchingLocalColumns) {
    exec(db_,
         "INSERT INTO bots (id, name, model, workspace_path) VALUES ('b1', 'Ada', 'm1', '/local')");
    exec(db_, "INSERT INTO sender_groups (id, name) VALUES ('g1', 'Friends')");
    EXPECT_EQ(
        counts(delta(
            {
                upsert(
                    "bots", R"({"id":"b1"})",
                    R"({"id":"b1","name":"Grace","workspace_path":"/remote","no_such_column":1})"),
                upsert("sender_groups", R"({"id":"g1"})", R"({"id":"g1"})"),
                upsert("sender_groups", R"({"id":"g2"})", R"({"id":"g2"})"),
            },
            5)),
        R"({"applied":3,"skipped":0})");
    // The remote row has no `model`, so the local one stays. Its `workspace_path` is ignored
    // because that column is local, and so is the column the table does not have.
    EXPECT_EQ(rows(db_, "SELECT name, model, workspace_path FROM bots").dump(),
              R"([{"model":"m1","name":"Grace","workspace_path":"/local"}])");
    // An upsert with only the key keeps the name of the existing `g1` and creates `g2` with column
    // defaults.
    EXPECT_EQ(
        rows(db_, "SELECT id, name, is_builtin FROM sender_groups ORDER BY id").dump(),
        R"([{"id":"g1","is_builtin":0,"name":"Friends"},{"id":"g2","is_builtin":0,"name":null}])");
}

TEST_F(Apply, DeletesRecordTheRemoteVersionEvenWithoutALocalRow) {
    exec(db_, "INSERT INTO channels (id, name, platform) VALUES ('a', 'n', 'tg')");
    // All three deletes count as applied: one of an existing row, one of a row never seen here,
    // and one whose key names no column of the table.
    EXPECT_EQ(counts(delta({remove("channels", R"({"id":"a"})", 7),
                            remove("channels", R"({"id":"never"})", 3),
                            remove("channels", R"({"other":"a"})", 3)},
                           5)),
              R"({"applied":3,"skipped":0})");
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM channels"), 0);
    // Each delete leaves a deleted marker with the remote version, here 7, 3 and 3. The record key
    // joins the table name and the key's JSON with "|".
    EXPECT_EQ(
        rows(db_, "SELECT record_key, row_version, deleted, changed_at FROM sync_row_state "
                  "ORDER BY record_key")
            .dump(),
        R"([{"changed_at":"2030-01-01T00:00:00.000Z","deleted":1,"record_key":"channels|{\"id\":\"a\"}","row_version":7},)"
        R"({"changed_at":"2030-01-01T00:00:00.000Z","deleted":1,"record_key":"channels|{\"id\":\"never\"}","row_version":3},)"
        R"({"changed_at":"2030-01-01T00:00:00.000Z","deleted":1,"record_key":"channels|{\"other\":\"a\"}","row_version":3}])");
    // The pending local insert of `a`, made on an older remote state, lost to the remote delete.
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 0);
}

TEST_F(Apply, AppliedWritesAreNotCapturedAndLaterEditsContinueTheRemoteVersion) {
    // An unrelated pending edit makes the queue comparison below show two things: the apply adds
    // no entry of its own and removes none that it did not beat.
    exec(db_, "INSERT INTO shortcuts (id, scope_type, name, description, prompt_template) "
              "VALUES ('mine', 'global', 'n', 'd', 'p')");
    const auto local_queue = rows(db_, "SELECT * FROM sync_change_queue");
    EXPECT_EQ(counts(delta({upsert("channels", R"({"id":"ch"})",
                                   R"({"id":"ch","name":"n","platform":"tg"})", 5)}),
                     11),
              R"({"applied":1,"skipped":0})");
    EXPECT_EQ(rows(db_, "SELECT * FROM sync_change_queue"), local_queue);
    EXPECT_EQ(meta("capture_suspended"), "0");
    EXPECT_EQ(scalar(db_, "SELECT row_version FROM sync_row_state WHERE table_name = 'channels'"),
              5);

    // A local edit after the apply counts on from the remote version, 5 + 1 = 6, and takes the
    // stored pull cursor 11 as its base. That base is what later deltas are weighed against.
    exec(db_, "UPDATE channels SET name = 'edited'");
    EXPECT_EQ(rows(db_, "SELECT row_version, base_cursor FROM sync_change_queue WHERE "
                        "table_name = 'channels'")
                  .dump(),
              R"([{"base_cursor":11,"row_version":6}])");
}

} // namespace
} // namespace tarn::sync::apply
