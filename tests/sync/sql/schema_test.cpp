/*
 * Checks how the synchronised tables of a database are described, and the small helpers that quote
 * names and texts for SQL. The fixture tests create just the tables they need in an empty
 * database, so the expected lists stay short and exact. The last test uses a fully prepared
 * database instead and only counts the tables.
 */
#include "sync/sql/schema.hpp"

#include <gtest/gtest.h>

#include "support/sync_test_db.hpp"
#include "support/temp_dir.hpp"
#include "sync/sql/sql_text.hpp"

namespace tarn::sync::sql {
namespace {

using testing::exec;

class TableInfo : public ::testing::Test {
protected:
    std::vector<SyncTableInfo> load() {
        auto tables = load_sync_table_info(db_);
        // An error fails the test here, and the empty list returned in its place keeps the caller
        // running.
        EXPECT_TRUE(tables) << tables.error();
        return tables.value_or(std::vector<SyncTableInfo>{});
    }

    // The folder must be declared before the connection: the database file is opened inside it,
    // and members are destroyed in reverse order, so the connection closes before the folder goes.
    testing::TempDir dir_{"tarn-sync-schema"};
    platform::sqlite::Connection db_ = *platform::sqlite::Connection::open(dir_ / "t.db", {});
};

using Names = std::vector<std::string>;

TEST_F(TableInfo, OnlySynchronisedTablesWithAKeyAreDescribed) {
    EXPECT_TRUE(load().empty());
    // Each of the first three tables is left out for a different reason: settings has a key but is
    // not synchronised, permissions has no primary key, and Bots differs from bots in case.
    exec(db_, R"sql(
        CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);
        CREATE TABLE permissions (id TEXT, tool_name TEXT);
        CREATE TABLE Bots (id TEXT PRIMARY KEY, name TEXT);
        CREATE TABLE bot_bindings (id TEXT PRIMARY KEY);
        CREATE TABLE bot_binding_sender_groups (a TEXT, b TEXT, PRIMARY KEY (a, b));
    )sql");
    Names names;
    for (const auto& table : load()) {
        names.push_back(table.table_name);
    }
    // The result is sorted by name, not by creation: after the common "bot_binding", '_' comes
    // before 's'.
    EXPECT_EQ(names, (Names{"bot_binding_sender_groups", "bot_bindings"}));
}

TEST_F(TableInfo, ColumnsInNameOrderAndKeysInKeyOrder) {
    // Declaration order, name order and key order all differ here. The added column body is last
    // in its table but must come first in the list, while the key (b, a) must not be sorted.
    exec(db_, R"sql(
        CREATE TABLE conversations (title TEXT, id TEXT PRIMARY KEY, created_at TEXT);
        CREATE TABLE memory_mounts (pack_id TEXT, owner_id TEXT, owner_type TEXT, note TEXT,
            PRIMARY KEY (owner_type, owner_id, pack_id));
        CREATE TABLE sender_group_members (b TEXT, a TEXT, PRIMARY KEY (b, a));
        ALTER TABLE conversations ADD COLUMN body TEXT;
    )sql");
    const auto tables = load();
    ASSERT_EQ(tables.size(), 3u);
    struct Expected {
        Names columns, pk, non_pk;
    };
    // The last table consists of key columns only, so its list of other columns is empty.
    const Expected expected[] = {
        {{"body", "created_at", "id", "title"}, {"id"}, {"body", "created_at", "title"}},
        {{"note", "owner_id", "owner_type", "pack_id"},
         {"owner_type", "owner_id", "pack_id"},
         {"note"}},
        {{"a", "b"}, {"b", "a"}, {}},
    };
    for (std::size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].columns, expected[i].columns) << tables[i].table_name;
        EXPECT_EQ(tables[i].pk_columns, expected[i].pk) << tables[i].table_name;
        EXPECT_EQ(tables[i].non_pk_columns, expected[i].non_pk) << tables[i].table_name;
    }
}

TEST(SqlText, QuotingDoublesTheQuoteCharacter) {
    EXPECT_EQ(quote_identifier(R"(a"b)"), R"("a""b")");
    EXPECT_EQ(quote_text_literal("it's"), "'it''s'");
    // A column name is used twice, as a text literal for the JSON key and as a quoted identifier
    // for the value.
    EXPECT_EQ(build_json_object_expression(Names{"id", "title"}),
              R"(json_object('id', "id", 'title', "title"))");
    EXPECT_EQ(build_json_object_expression(Names{}), "json_object()");
}

TEST(TableInfoOfPreparedDatabase, AllSynchronisedTablesArePresent) {
    testing::SyncTestDb file;
    auto db = file.connect();
    auto tables = load_sync_table_info(db);
    ASSERT_TRUE(tables) << tables.error();
    // A table added to or taken from the synchronised set changes this number.
    EXPECT_EQ(tables->size(), 33u);
}

} // namespace
} // namespace tarn::sync::sql
