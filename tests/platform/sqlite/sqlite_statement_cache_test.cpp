#include "platform/sqlite/sqlite.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace tarn::platform::sqlite {
namespace {

Connection open_or_die(const std::filesystem::path& file) {
    auto connection = Connection::open(file, {.journal_mode = JournalMode::Wal});
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
}

Statement prepare_or_die(Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    return std::move(*statement);
}

// The statements the connection holds, kept or in use.
int statements_of(const Connection& connection) {
    int count = 0;
    for (sqlite3_stmt* at = sqlite3_next_stmt(connection.raw(), nullptr); at != nullptr;
         at = sqlite3_next_stmt(connection.raw(), at)) {
        ++count;
    }
    return count;
}

int rows_of(Statement& statement) {
    int rows = 0;
    while (statement.step().value_or(false)) {
        ++rows;
    }
    return rows;
}

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.execute_script("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)"));
        db_.keep_statements(2);
    }

    testing::TempDir dir_;
    Connection db_ = open_or_die(dir_ / "kept.db");
};

// A statement left in the middle of its rows comes back from the start, with no value bound and
// reading what was written since it was left.
TEST_F(StatementCacheTest, AStatementComesBackRewoundUnboundAndReadingAnew) {
    const std::string sql = "SELECT x, ?1 FROM t ORDER BY x";
    sqlite3_stmt* handle = nullptr;
    {
        auto left = prepare_or_die(db_, sql);
        ASSERT_TRUE(left.bind_int64(1, 7));
        ASSERT_TRUE(left.step().value_or(false));
        EXPECT_EQ(left.column_int64(1), 7);
        handle = left.raw();
    }
    auto other = open_or_die(dir_ / "kept.db");
    ASSERT_TRUE(other.execute_script("INSERT INTO t VALUES (3)"));

    auto again = prepare_or_die(db_, sql);
    EXPECT_EQ(again.raw(), handle);
    ASSERT_TRUE(again.step().value_or(false));
    EXPECT_EQ(again.column_int64(0), 1);
    EXPECT_EQ(again.column_type(1), SQLITE_NULL);
    EXPECT_EQ(rows_of(again), 2);
}

// A LIKE pattern bound anew does not make the kept statement be prepared again.
TEST_F(StatementCacheTest, AKeptStatementRunsNewPatternsAsPrepared) {
    ASSERT_TRUE(db_.execute_script(
        "CREATE TABLE names (name TEXT); INSERT INTO names VALUES ('garden'), ('harbor')"));
    const std::string sql = "SELECT name FROM names WHERE name LIKE ?";
    sqlite3_stmt* handle = nullptr;
    for (const char* pattern : {"%gar%", "%bor%", "har%"}) {
        auto statement = prepare_or_die(db_, sql);
        ASSERT_TRUE(statement.bind_text(1, pattern));
        EXPECT_EQ(rows_of(statement), 1) << pattern;
        handle = statement.raw();
    }
    EXPECT_EQ(sqlite3_stmt_status(handle, SQLITE_STMTSTATUS_REPREPARE, 0), 0);
}

// Two uses of one text at once get two statements; the cache keeps one of them, and no more
// texts than its capacity.
TEST_F(StatementCacheTest, KeepsOneStatementATextUpToItsCapacity) {
    {
        auto first = prepare_or_die(db_, "SELECT x FROM t");
        auto second = prepare_or_die(db_, "SELECT x FROM t");
        EXPECT_NE(first.raw(), second.raw());
        EXPECT_EQ(rows_of(first), 2);
        EXPECT_EQ(rows_of(second), 2);
    }
    EXPECT_EQ(statements_of(db_), 1);
    for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT 3"}) {
        auto statement = prepare_or_die(db_, sql);
        EXPECT_EQ(rows_of(statement), 1);
    }
    EXPECT_EQ(statements_of(db_), 2);
}

// A statement kept before an authorizer was set is never handed out past it, and none is kept
// from then on.
TEST_F(StatementCacheTest, AnAuthorizerDropsTheKeptStatements) {
    std::optional<Statement> held = prepare_or_die(db_, "SELECT x FROM t");
    prepare_or_die(db_, "DELETE FROM t");
    db_.set_authorizer([](int action, const char*, const char*) -> std::optional<std::string> {
        if (action == SQLITE_DELETE) {
            return "no deleting";
        }
        return std::nullopt;
    });
    EXPECT_EQ(db_.prepare("DELETE FROM t").error(), "no deleting (authorization denied)");
    held.reset();
    db_.keep_statements(2);
    prepare_or_die(db_, "SELECT x FROM t");
    EXPECT_EQ(statements_of(db_), 0);
}

// A statement may still be finalized after its connection closed, as without the cache.
TEST(StatementCache, AStatementOutlivesItsConnection) {
    testing::TempDir dir;
    std::optional<Statement> statement;
    {
        auto db = open_or_die(dir / "gone.db");
        db.keep_statements(2);
        prepare_or_die(db, "SELECT 2");
        statement = prepare_or_die(db, "SELECT 1");
    }
    statement.reset();
}

} // namespace
} // namespace tarn::platform::sqlite
