/*
 * Checks the SQL text that the trigger builders return and what the installed triggers then
 * record. The first two tests compare builder output with exact strings and need no database. The
 * other two alter the schema of a test database, call rebuild_sync_capture so that the triggers
 * fit the new columns, and read sync_change_queue after ordinary statements.
 */
#include "sync/capture/triggers.hpp"

#include <gtest/gtest.h>

#include "support/sync_test_db.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::sync::capture::triggers {
namespace {

using sql::SyncTableInfo;
using testing::exec;
using testing::scalar;

TEST(TriggerText, ExpressionsQuoteNamesAndKeepKeyOrder) {
    const std::vector<std::string> key = {"owner_type", "owner_id"};
    EXPECT_EQ(build_pk_json_expression("NEW", key),
              R"(json_object('owner_type', NEW."owner_type", 'owner_id', NEW."owner_id"))");
    EXPECT_EQ(build_row_json_expression("NEW", {}), "json_object()");
    // The two kinds of quoting differ: as a string literal the table name doubles its single quote
    // and a"b stays as it is, while as a column name a"b doubles its double quote.
    EXPECT_EQ(build_record_key_expression("it's", "OLD", std::vector<std::string>{"a\"b"}),
              R"('it''s|' || json_object('a"b', OLD."a""b"))");
}

TEST(TriggerText, UpdateConditionCoversPortableNonKeyColumnsOnly) {
    struct Case {
        SyncTableInfo table;
        std::string condition;
    };
    // The lists after the table name are the columns, the key and the non-key columns. In bots,
    // updated_at and workspace_path drop out, so a change to those alone is no reason to capture.
    // Where no column is left the condition is "0", which is false in SQL, so the text is still a
    // valid expression.
    const Case cases[] = {
        {{"bots",
          {"id", "name", "updated_at", "workspace_path"},
          {"id"},
          {"name", "updated_at", "workspace_path"}},
         R"(OLD."name" IS NOT NEW."name")"},
        {{"messages", {"content", "id", "role"}, {"id"}, {"content", "role"}},
         R"(OLD."content" IS NOT NEW."content" OR OLD."role" IS NOT NEW."role")"},
        {{"managed_services", {"id", "updated_at", "version"}, {"id"}, {"updated_at", "version"}},
         "0"},
        {{"memory_mounts",
          {"owner_id", "owner_type", "pack_id"},
          {"owner_type", "owner_id", "pack_id"},
          {}},
         "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_portable_update_condition(c.table), c.condition) << c.table.table_name;
    }
}

TEST(TriggerText, ColumnNamesWithQuotesStillCapture) {
    testing::SyncTestDb file;
    auto db = file.connect();
    exec(db, R"(ALTER TABLE channels ADD COLUMN "it's ""odd""" TEXT)");
    ASSERT_TRUE(rebuild_sync_capture(db));
    exec(
        db,
        R"(INSERT INTO channels (id, name, platform, "it's ""odd""") VALUES ('c', 'n', 'p', 'v'))");
    const auto row =
        Json::parse(scalar(db, "SELECT row_json FROM sync_change_queue").get<std::string>());
    EXPECT_EQ(row["it's \"odd\""], "v");
    exec(db, R"(UPDATE channels SET "it's ""odd""" = 'w')");
    // The update changes the entry the insert made instead of adding one, and its version goes
    // from 1 to 2.
    EXPECT_EQ(scalar(db, "SELECT row_version FROM sync_change_queue"), 2);
}

TEST(TriggerText, TableWithoutUpdatableColumnsCapturesInsertAndDeleteOnly) {
    testing::SyncTestDb file;
    auto db = file.connect();
    exec(db, "INSERT INTO memory_packs (id, title) VALUES ('p1', 'Pack')");
    exec(db, "DROP TABLE memory_mounts");
    // Every column belongs to the key, so there is none whose update could be captured.
    exec(db, "CREATE TABLE memory_mounts (owner_type TEXT, owner_id TEXT, pack_id TEXT, "
             "PRIMARY KEY (owner_type, owner_id, pack_id))");
    ASSERT_TRUE(rebuild_sync_capture(db));
    // Starts from an empty queue, so the count of 1 below belongs to the mount alone and not to
    // the pack inserted earlier.
    exec(db, "DELETE FROM sync_change_queue");
    exec(db, "INSERT INTO memory_mounts VALUES ('bot', 'b1', 'p1')");
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sync_change_queue"), 1);
    exec(db, "DELETE FROM sync_change_queue");
    exec(db, "UPDATE memory_mounts SET owner_id = 'b2'");
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sync_change_queue"), 0);
    exec(db, "DELETE FROM memory_mounts");
    EXPECT_EQ(scalar(db, "SELECT op FROM sync_change_queue"), "delete");
}

} // namespace
} // namespace tarn::sync::capture::triggers
