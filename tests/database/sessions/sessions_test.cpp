/*
 * Runs SQL through sessions that are named by an id, from opening a file to closing it, and
 * compares the JSON rows, change counts and error texts that come back. The two free helpers turn
 * the callback answers of select and execute into plain results by draining the io_context on the
 * calling thread. The fixture wraps them for statements that should succeed; those expected to
 * fail go to the helpers directly. Work queued by a write, such as its commit, is done before the
 * next statement starts.
 */
#include "database/sessions/operations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "app_dirs.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {
namespace {

namespace fs = std::filesystem;

const std::vector<Json> kNoValues;

// The rows' JSON text as one string, once the sessions' workers have run what the select left
// queued there.
Result<std::string> select_rows(SqliteSessionManager& sessions, boost::asio::io_context& workers,
                                const std::string& id, std::string_view sql,
                                std::span<const Json> values) {
    std::string rows;
    // Empty until the end callback runs, which keeps a missing answer apart from a failed one.
    // Both callbacks write to these locals by reference, so the answer has to come before the
    // function returns.
    std::optional<Status> ended;
    sqlite_select(sessions, id, sql, values, nullptr,
                  RowsAnswer{[&rows](std::string part) { rows += part; },
                             [&ended](Status outcome) { ended = std::move(outcome); }});
    // A context that ran out of work stays stopped, and run() would return at once without this
    // restart.
    workers.restart();
    workers.run();
    if (!ended) {
        return fail(std::string("no answer"));
    }
    TARN_CHECK(std::move(*ended));
    return rows;
}

// The statement's answer, once the sessions' workers have run what it left queued there (the
// commit of the group a write opened).
Result<SqliteExecuteResult> execute_now(SqliteSessionManager& sessions,
                                        boost::asio::io_context& workers, const std::string& id,
                                        std::string_view sql, std::span<const Json> values) {
    // The outer optional tells whether an answer came at all, the inner result whether the
    // statement succeeded.
    std::optional<Result<SqliteExecuteResult>> answered;
    sqlite_execute(sessions, id, sql, values, nullptr,
                   [&answered](Result<SqliteExecuteResult> done) { answered = std::move(done); });
    workers.restart();
    workers.run();
    return answered ? std::move(*answered) : fail(std::string("no answer"));
}

// Holds one session manager, the folders its files live in and the context its workers run on. Its
// helpers report a failure without ending the test and answer with an empty or zero value, so a
// later check may fail as a consequence of an earlier one.
class Sessions : public ::testing::Test {
protected:
    std::string open(const std::string& path, std::optional<std::string> key = std::nullopt) {
        auto opened =
            sqlite_open(sessions_, dirs_.paths(), path, std::move(key), workers_.get_executor());
        EXPECT_TRUE(opened) << opened.error();
        return opened ? opened->session_id : std::string();
    }

    SqliteExecuteResult execute(const std::string& id, const std::string& sql,
                                const std::vector<Json>& values = {}) {
        auto done = execute_now(sessions_, workers_, id, sql, values);
        EXPECT_TRUE(done) << sql << ": " << done.error();
        return done.value_or(SqliteExecuteResult{});
    }

    std::string select_text(const std::string& id, const std::string& sql) {
        auto rows = select_rows(sessions_, workers_, id, sql, kNoValues);
        EXPECT_TRUE(rows) << sql << ": " << rows.error();
        return rows.value_or(std::string());
    }

    // Judged by running a query, so a select that fails for another reason also counts as not
    // open.
    bool is_open(const std::string& id) {
        return select_rows(sessions_, workers_, id, "SELECT 1", kNoValues).has_value();
    }

    AppDirs dirs_;
    // The functions are called directly here: the sessions' workers run only what a write left
    // queued (execute_now). It outlives the sessions, whose workers are its strands.
    boost::asio::io_context workers_;
    // Members are destroyed in reverse order, so the manager goes before the context and the
    // context before the folders.
    SqliteSessionManager sessions_;
};

TEST_F(Sessions, StatementsRunOnTheSessionConnection) {
    const auto id = open("sqlite:vesk-tarn.db");
    // A version 4 UUID in text form has 32 digits and 4 hyphens, 36 characters; the version digit
    // follows 8 digits, a hyphen, 4 digits and another hyphen, which is index 14.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_TRUE(fs::exists(dirs_.config_dir() / "vesk-tarn.db"));
    EXPECT_EQ(select_text(id, "PRAGMA journal_mode"), R"([{"journal_mode":"wal"}])");
    EXPECT_EQ(select_text(id, "PRAGMA foreign_keys"), R"([{"foreign_keys":1}])");

    auto created = execute(id, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    EXPECT_EQ(created.rows_affected, 0u);
    EXPECT_EQ(created.last_insert_id, 0);

    // Without values the text is a script; the changes of its statements add up.
    auto script =
        execute(id, "INSERT INTO t (name) VALUES ('a'); INSERT INTO t (name) VALUES ('b')");
    EXPECT_EQ(script.rows_affected, 2u);
    EXPECT_EQ(script.last_insert_id, 2);
    // An empty list counts as no values, so this is a script as well: one insert and one delete
    // make 2.
    auto empty_values =
        execute(id, "INSERT INTO t (name) VALUES ('c'); DELETE FROM t WHERE id = 1", {});
    EXPECT_EQ(empty_values.rows_affected, 2u);

    // A value makes this a single bound statement. Row 1 is gone but ids go on from the highest,
    // 3, so the new row gets 4.
    auto bound = execute(id, "INSERT INTO t (name) VALUES (?1)", {Json("d")});
    EXPECT_EQ(bound.rows_affected, 1u);
    EXPECT_EQ(bound.last_insert_id, 4);

    // An update keeps the last insert id of the connection.
    auto updated = execute(id, "UPDATE t SET name = upper(name) WHERE id > ?1", {Json(2)});
    EXPECT_EQ(updated.rows_affected, 2u);
    EXPECT_EQ(updated.last_insert_id, 4);
    EXPECT_EQ(json::write(updated).dump(), R"({"rowsAffected":2,"lastInsertId":4})");

    auto rows =
        select_rows(sessions_, workers_, id, "SELECT name, id FROM t WHERE id >= ?1 ORDER BY id",
                    std::vector<Json>{Json(3)});
    ASSERT_TRUE(rows) << rows.error();
    // The keys come out in alphabetical order, id before name, though the select names them the
    // other way round.
    EXPECT_EQ(*rows, R"([{"id":3,"name":"C"},{"id":4,"name":"D"}])");

    // A fresh session on the same file has inserted nothing yet.
    const auto second = open("vesk-tarn.db");
    EXPECT_NE(second, id);
    auto elsewhere = execute(second, "UPDATE t SET name = 'x' WHERE id = 2");
    // The id belongs to the connection and not to the file, so the 4 of the first session does not
    // show here.
    EXPECT_EQ(elsewhere.last_insert_id, 0);
    // The first session sees the change because execute_now has already run the commit left in the
    // queue.
    EXPECT_EQ(select_text(id, "SELECT name FROM t WHERE id = 2"), R"([{"name":"x"}])");
}

TEST_F(Sessions, BadStatementsAnswerTheErrorAndWriteNothing) {
    const auto id = open("sqlite:bad.db");
    execute(id, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    struct Case {
        std::string sql;
        std::vector<Json> values;
        std::string error;
    };
    // Without values the text runs as a script, with values as one statement, and the two fail
    // differently. A JSON null binds as SQL NULL and hits the same constraint as a literal one.
    // Two statements with a value are refused without leaving the first one's row, and the second
    // of two values finds no parameter, since ?1 takes one.
    const std::vector<Case> cases = {
        {"INSERT INTO t VALUES (1, 'a', 'extra')",
         {},
         "Failed to execute SQLite statement: table t has 2 columns but 3 values were supplied"},
        {"INSERT INTO t (v) VALUES (NULL)",
         {},
         "Failed to execute SQLite statement: NOT NULL constraint failed: t.v"},
        {"INSERT INTO t (v) VALUES (?1)",
         {Json(nullptr)},
         "Failed to execute SQLite statement: NOT NULL constraint failed: t.v"},
        {"INSERT INTO t (v) VALUES (?1); INSERT INTO t (v) VALUES (?1)",
         {Json("a")},
         "Failed to execute SQLite statement: SQL text holds more than one statement"},
        {"INSERT INTO t (v) VALUES (?1)",
         {Json("a"), Json("b")},
         "Failed to execute SQLite statement: column index out of range"},
        {"INSRT INTO t VALUES (1)",
         {},
         "Failed to execute SQLite statement: near \"INSRT\": syntax error"},
    };
    for (const auto& [sql, values, error] : cases) {
        auto done = execute_now(sessions_, workers_, id, sql, values);
        ASSERT_FALSE(done) << sql;
        EXPECT_EQ(done.error(), error) << sql;
    }
    // One count covers the whole list: the cases share the session, so a row left by any of them
    // would show.
    EXPECT_EQ(select_text(id, "SELECT count(*) AS n FROM t"), R"([{"n":0}])");

    auto query = select_rows(sessions_, workers_, id, "SELECT nope FROM t", kNoValues);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error(), "Failed to select SQLite rows: no such column: nope");

    // A script stops at its failing statement; the ones before it stay applied.
    auto partial = execute_now(sessions_, workers_, id,
                               "INSERT INTO t (v) VALUES ('kept'); INSERT INTO nowhere VALUES (1);"
                               "INSERT INTO t (v) VALUES ('never')",
                               kNoValues);
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error(), "Failed to execute SQLite statement: no such table: nowhere");
    EXPECT_EQ(select_text(id, "SELECT v FROM t"), R"([{"v":"kept"}])");
}

TEST_F(Sessions, AttachingFilesAndSettingWritableSchemaAreRefused) {
    const auto id = open("sqlite:guarded.db");
    execute(id, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    const auto attached = dirs_.config_dir() / "attached.db";
    const std::string attach_error =
        "Failed to execute SQLite statement: ATTACH is not allowed in SQL sessions "
        "(authorization denied)";
    const std::string pragma_error =
        "Failed to execute SQLite statement: PRAGMA writable_schema cannot be set in SQL "
        "sessions (authorization denied)";
    struct Case {
        std::string sql;
        std::vector<Json> values;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"ATTACH DATABASE '" + attached.string() + "' AS other", {}, attach_error},
        {"ATTACH ?1 AS other", {Json(attached.string())}, attach_error},
        {"ATTACH 'file:" + attached.string() + "?mode=rwc' AS other", {}, attach_error},
        {"ATTACH ':memory:' AS scratch", {}, attach_error},
        {"VACUUM INTO '" + attached.string() + "'", {}, attach_error},
        {"INSERT INTO t (v) VALUES ('before'); ATTACH '" + attached.string() + "' AS other",
         {},
         attach_error},
        {"PRAGMA writable_schema=ON", {}, pragma_error},
        {"PRAGMA main.WRITABLE_SCHEMA = 1", {}, pragma_error},
        {"PRAGMA writable_schema = RESET", {}, pragma_error},
    };
    for (const auto& [sql, values, error] : cases) {
        auto done = execute_now(sessions_, workers_, id, sql, values);
        ASSERT_FALSE(done) << sql;
        EXPECT_EQ(done.error(), error) << sql;
    }
    auto query = select_rows(sessions_, workers_, id, "ATTACH '" + attached.string() + "' AS other",
                             kNoValues);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error(), "Failed to select SQLite rows: ATTACH is not allowed in SQL sessions "
                             "(authorization denied)");
    // No refused statement got as far as creating the file, and the list below still holds main
    // alone.
    EXPECT_FALSE(fs::exists(attached));
    EXPECT_EQ(select_text(id, "PRAGMA database_list"),
              R"([{"file":")" + (dirs_.config_dir() / "guarded.db").string() +
                  R"(","name":"main","seq":0}])");
    EXPECT_EQ(select_text(id, "PRAGMA writable_schema"), R"([{"writable_schema":0}])");
    // The statement before the refused one in a script stays applied, as for any failure.
    EXPECT_EQ(select_text(id, "SELECT v FROM t"), R"([{"v":"before"}])");

    // What the interface runs still works: other pragmas, transactions, schema changes,
    // full-text tables and VACUUM.
    for (const char* sql :
         {"PRAGMA foreign_keys=OFF", "PRAGMA foreign_keys=ON", "PRAGMA busy_timeout = 5000",
          "BEGIN IMMEDIATE", "ALTER TABLE t ADD COLUMN n INTEGER NOT NULL DEFAULT 0",
          "CREATE INDEX idx_t_v ON t(v)", "CREATE VIRTUAL TABLE docs USING fts5(body)",
          "CREATE TRIGGER t_ai AFTER INSERT ON t BEGIN INSERT INTO docs (body) VALUES (new.v); END",
          "INSERT INTO t (v) VALUES ('after')", "COMMIT", "VACUUM"}) {
        // The order of the list matters. SQLite ignores foreign_keys inside a transaction and
        // refuses VACUUM there, so they stand outside BEGIN and COMMIT. The trigger has to exist
        // before 'after' is inserted, or docs would stay empty.
        execute(id, sql);
    }
    EXPECT_EQ(select_text(id, "SELECT name FROM pragma_table_info('t') ORDER BY cid"),
              R"([{"name":"id"},{"name":"v"},{"name":"n"}])");
    EXPECT_EQ(select_text(id, "SELECT body FROM docs WHERE docs MATCH 'after'"),
              R"([{"body":"after"}])");
    EXPECT_EQ(select_text(id, "PRAGMA foreign_keys"), R"([{"foreign_keys":1}])");
}

TEST_F(Sessions, UnknownSessionsAreNotFound) {
    const auto closed = open("sqlite:a.db");
    sqlite_close(sessions_, closed);
    for (const std::string& id : {std::string("never-opened"), closed}) {
        auto rows = select_rows(sessions_, workers_, id, "SELECT 1", kNoValues);
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error(), "SQLite session " + id + " not found");
        auto done = execute_now(sessions_, workers_, id, "SELECT 1", kNoValues);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), "SQLite session " + id + " not found");
    }
    // Closing what is not open is no error.
    sqlite_close(sessions_, closed);
    sqlite_close(sessions_, "never-opened");
}

TEST_F(Sessions, ReopeningUnderAKeyReplacesOnlySameFileSameKey) {
    // Four sessions that differ in file or key, so that just the first matches the reopening below
    // in both.
    const auto keyed = open("sqlite:vesk-tarn.db", "app-db");
    const auto other_key = open("sqlite:vesk-tarn.db", "other");
    const auto no_key = open("sqlite:vesk-tarn.db");
    const auto other_file = open("sqlite:other.db", "app-db");

    // The same file spelled with "." parts and doubled separators still matches.
    const auto spelled = dirs_.config_dir().string() + "/.//vesk-tarn.db";
    const auto replacement = open(spelled, "app-db");
    EXPECT_FALSE(is_open(keyed));
    EXPECT_EQ(select_rows(sessions_, workers_, keyed, "SELECT 1", kNoValues).error(),
              "SQLite session " + keyed + " not found");
    for (const auto& id : {other_key, no_key, other_file, replacement}) {
        EXPECT_TRUE(is_open(id)) << id;
    }

    // Sessions without a key are never replaced; unkeyed opens replace nothing.
    const auto second_no_key = open("sqlite:vesk-tarn.db");
    EXPECT_TRUE(is_open(no_key));
    EXPECT_TRUE(is_open(second_no_key));
    EXPECT_TRUE(is_open(replacement));
}

TEST_F(Sessions, ReplacementCountsWhatItRemoved) {
    // Builds a session without sqlite_open, so that the test picks the ids and sees the count of
    // removed sessions. The path is given twice: once to open the file and once for the session to
    // carry.
    auto session_on = [&](const fs::path& path, std::optional<std::string> key) {
        auto connection = platform::sqlite::Connection::open(path, {});
        EXPECT_TRUE(connection);
        return std::make_shared<SqliteSession>(path, std::move(key), std::move(*connection),
                                               platform::shell::Worker(workers_.get_executor()));
    };
    const fs::path file = dirs_.root() / "count.db";
    sessions_.insert_session("a", session_on(file, "k"));
    sessions_.insert_session("b", session_on(dirs_.root() / "." / "count.db", "k"));
    sessions_.insert_session("c", session_on(file, std::nullopt));
    // Sessions a and b match in key and file, since the "." in b's path does not count; c has no
    // key and stays. That makes 2.
    EXPECT_EQ(sessions_.insert_session_replacing_key("k", "d", session_on(file, "k")), 2u);
    EXPECT_EQ(sessions_.get_session("a"), nullptr);
    EXPECT_EQ(sessions_.get_session("b"), nullptr);
    EXPECT_NE(sessions_.get_session("c"), nullptr);
    // With a and b gone, d is the one match left.
    EXPECT_EQ(sessions_.insert_session_replacing_key("k", "e", session_on(file, "k")), 1u);
}

TEST_F(Sessions, FailedOpenLeavesSessionsInPlace) {
    const auto id = open("sqlite:keep.db", "app-db");
    // A folder under the database's name makes the open itself fail, after the path has resolved.
    fs::create_directories(dirs_.config_dir() / "folder.db");
    auto failed = sqlite_open(sessions_, dirs_.paths(), "sqlite:folder.db", "app-db",
                              workers_.get_executor());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to open sqlite database " +
                                  (dirs_.config_dir() / "folder.db").string() +
                                  ": unable to open database file");
    EXPECT_TRUE(is_open(id));
}

TEST_F(Sessions, ARemovedSessionLivesUntilItsLastRequestEnds) {
    const auto id = open("sqlite:held.db");
    // This copy of the pointer stands for a request still running: closing takes the session out
    // of the manager, and the connection stays usable while the copy lives.
    auto held = sessions_.get_session(id);
    ASSERT_NE(held, nullptr);
    sqlite_close(sessions_, id);
    EXPECT_FALSE(is_open(id));
    // The connection is used directly here, so its mutex is taken by hand. The lock is declared
    // after held and so is released before the session can be destroyed.
    std::lock_guard lock(held->connection_mutex);
    EXPECT_TRUE(held->connection.execute_script("CREATE TABLE still_usable (x)"));
}

} // namespace
} // namespace tarn::database::sessions
