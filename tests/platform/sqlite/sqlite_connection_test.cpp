/*
 * Runs the SQLite wrapper against real database files in temporary directories: opening with
 * options, preparing and stepping statements, running scripts, refusing actions through an
 * authorizer, and holding transactions. Failures come back as results whose error text the tests
 * compare word for word. Several tests open a second connection to the same file, because only
 * another connection shows what has been committed, what is locked and which settings belong to
 * the file and not to the connection.
 */
#include "platform/sqlite/sqlite.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarn::platform::sqlite {
namespace {

using namespace std::chrono_literals;

Connection open_or_die(const std::filesystem::path& file, OpenOptions options = {}) {
    auto connection = Connection::open(file, options);
    EXPECT_TRUE(connection) << connection.error();
    return std::move(*connection);
}

// Reads the first column of the first row. The text is returned as a string of its own, since
// SQLite's column memory does not outlast the statement's stay on that row.
std::string query_text(Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    auto row = statement->step();
    EXPECT_TRUE(row && *row);
    return std::string(statement->column_text(0));
}

std::int64_t query_int(Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    auto row = statement->step();
    EXPECT_TRUE(row && *row);
    return statement->column_int64(0);
}

TEST(SqliteOpen, MissingFileIsCreatedOnlyWhenAsked) {
    testing::TempDir dir;
    auto refused = Connection::open(dir / "missing.db", {.create_if_missing = false});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unable to open database file");
    // A refused open must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));

    auto created = Connection::open(dir / "missing.db", {});
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(created->execute_script("CREATE TABLE t (x)"));
    EXPECT_TRUE(std::filesystem::exists(dir / "missing.db"));
}

TEST(SqliteOpen, DirectoryIsNoDatabase) {
    testing::TempDir dir;
    auto opened = Connection::open(dir.path(), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unable to open database file");
}

// SQLite keeps foreign key enforcement per connection and not in the file, so one file can be
// opened both ways here.
TEST(SqliteOpen, ForeignKeyEnforcementFollowsTheOption) {
    testing::TempDir dir;
    const char* schema = "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                        "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id));";
    {
        auto setup = open_or_die(dir / "fk.db");
        ASSERT_TRUE(setup.execute_script(schema));
    }
    auto enforcing = open_or_die(dir / "fk.db", {.foreign_keys = true});
    EXPECT_EQ(query_int(enforcing, "PRAGMA foreign_keys"), 1);
    // The parent table is empty, so 42 refers to no row. The same insert passes on the connection
    // without enforcement.
    auto refused = enforcing.execute_script("INSERT INTO child VALUES (42)");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(query_int(enforcing, "SELECT count(*) FROM child"), 0);

    auto lax = open_or_die(dir / "fk.db", {.foreign_keys = false});
    EXPECT_EQ(query_int(lax, "PRAGMA foreign_keys"), 0);
    EXPECT_TRUE(lax.execute_script("INSERT INTO child VALUES (42)"));
    EXPECT_EQ(query_int(lax, "SELECT count(*) FROM child"), 1);
}

TEST(SqliteOpen, JournalModeIsSetOnlyWhenGiven) {
    testing::TempDir dir;
    {
        auto plain = open_or_die(dir / "plain.db");
        // Without the option the file stays in SQLite's default rollback journal mode.
        EXPECT_EQ(query_text(plain, "PRAGMA journal_mode"), "delete");
    }
    {
        auto wal = open_or_die(dir / "wal.db", {.journal_mode = JournalMode::Wal});
        EXPECT_EQ(query_text(wal, "PRAGMA journal_mode"), "wal");
    }
    // WAL is a property of the file: a later connection without the option keeps it.
    auto reopened = open_or_die(dir / "wal.db");
    EXPECT_EQ(query_text(reopened, "PRAGMA journal_mode"), "wal");
}

TEST(SqliteOpen, BusyTimeoutDecidesBetweenFailingAndWaiting) {
    testing::TempDir dir;
    auto holder = open_or_die(dir / "busy.db", {.journal_mode = JournalMode::Wal});
    ASSERT_TRUE(holder.execute_script("CREATE TABLE t (x)"));
    // An immediate transaction takes the write lock at its start, before any row is written, so
    // the other connections below meet a held lock.
    auto lock = Transaction::begin_immediate(holder);
    ASSERT_TRUE(lock) << lock.error();

    // With a timeout of zero the insert fails at once instead of waiting for the holder.
    auto impatient = open_or_die(dir / "busy.db", {.busy_timeout = 0ms});
    auto refused = impatient.execute_script("INSERT INTO t VALUES (1)");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "database is locked");

    // A patient writer waits for the holder instead of failing.
    auto patient = open_or_die(dir / "busy.db", {.busy_timeout = 60s});
    Status waited;
    // The thread may reach its insert before or after the commit below; it waits or goes straight
    // through, and the result is the same. Until the join, patient and waited belong to this
    // thread.
    std::thread writer([&] { waited = patient.execute_script("INSERT INTO t VALUES (2)"); });
    ASSERT_TRUE(holder.execute_script("INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(lock->commit());
    writer.join();
    ASSERT_TRUE(waited) << waited.error();
    // The refused 1 is missing: 3 from the holder plus 2 from the patient writer give 5.
    EXPECT_EQ(query_int(holder, "SELECT sum(x) FROM t"), 5);
}

TEST(SqliteStatement, ValuesRoundTripWithTheirStorageClass) {
    testing::TempDir dir;
    auto db = open_or_die(dir / "values.db");
    // The column has no declared type, so SQLite applies no affinity conversion and each value
    // keeps the class it was bound with.
    ASSERT_TRUE(db.execute_script("CREATE TABLE v (value)"));
    auto insert = db.prepare("INSERT INTO v VALUES (?1)");
    ASSERT_TRUE(insert);

    // 2^53 + 1 is 9007199254740993, which a double cannot hold: a detour through double would
    // return 9007199254740992. The two limits check the full 64-bit range.
    const std::vector<std::int64_t> integers = {0,
                                                -1,
                                                1,
                                                (std::int64_t{1} << 53) + 1,
                                                std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::int64_t>::min()};
    const std::vector<double> doubles = {0.5, -1.25e-300, 1.7976931348623157e308,
                                         std::numeric_limits<double>::infinity()};
    // The explicit length keeps the bytes after the NUL. Code that treated the text as a C string
    // would stop after "a".
    const std::string nul_text("a\0b", 3);
    const std::vector<std::string> texts = {"", "plain", "gr\xC3\xBC\xC3\x9F", nul_text};
    std::vector<std::uint8_t> all_bytes;
    for (int b = 0; b < 256; ++b) {
        all_bytes.push_back(static_cast<std::uint8_t>(b));
    }
    // The empty blob must come back as a blob. SQLite binds NULL when it is given a null data
    // pointer, which an empty vector may have.
    const std::vector<std::vector<std::uint8_t>> blobs = {{}, {1, 2, 255}, all_bytes};

    // One prepared insert serves all values: bind, step until done, reset. Without the reset
    // SQLite would refuse the next bind, as the statement has been stepped.
    auto run = [&](auto bind) {
        ASSERT_TRUE(bind(*insert));
        auto done = insert->step();
        // A successful step that holds false means the statement finished without a row.
        ASSERT_TRUE(done && !*done);
        ASSERT_TRUE(insert->reset());
    };
    run([](Statement& s) { return s.bind_null(1); });
    for (auto v : integers) {
        run([v](Statement& s) { return s.bind_int64(1, v); });
    }
    for (auto v : doubles) {
        run([v](Statement& s) { return s.bind_double(1, v); });
    }
    for (const auto& v : texts) {
        run([&v](Statement& s) { return s.bind_text(1, v); });
    }
    for (const auto& v : blobs) {
        run([&v](Statement& s) { return s.bind_blob(1, v); });
    }

    // Rowid order is insertion order here, so the loops below must visit the values in the same
    // sequence as the binding loops above.
    auto select = db.prepare("SELECT value AS stored FROM v ORDER BY rowid");
    ASSERT_TRUE(select);
    ASSERT_EQ(select->column_count(), 1);
    EXPECT_EQ(select->column_name(0), "stored");
    auto next = [&] {
        auto row = select->step();
        EXPECT_TRUE(row && *row);
    };
    next();
    EXPECT_EQ(select->column_type(0), SQLITE_NULL);
    for (auto v : integers) {
        next();
        // The class is checked as well as the value, because SQLite converts on reading and a
        // changed class could still yield an equal value.
        EXPECT_EQ(select->column_type(0), SQLITE_INTEGER);
        EXPECT_EQ(select->column_int64(0), v);
    }
    for (auto v : doubles) {
        next();
        EXPECT_EQ(select->column_type(0), SQLITE_FLOAT);
        EXPECT_EQ(select->column_double(0), v);
    }
    for (const auto& v : texts) {
        next();
        EXPECT_EQ(select->column_type(0), SQLITE_TEXT) << v;
        EXPECT_EQ(select->column_text(0), v);
    }
    for (const auto& v : blobs) {
        next();
        EXPECT_EQ(select->column_type(0), SQLITE_BLOB);
        auto bytes = select->column_blob(0);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), v);
    }
    // One null, six integers, four doubles, four texts and three blobs make 18 rows, and the step
    // after them reports the end and no error.
    auto end = select->step();
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
}

TEST(SqliteStatement, ErrorsCarrySqliteMessages) {
    testing::TempDir dir;
    auto db = open_or_die(dir / "errors.db");
    ASSERT_TRUE(db.execute_script("CREATE TABLE t (id INTEGER PRIMARY KEY)"));

    auto syntax = db.prepare("SELEC 1");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error(), "near \"SELEC\": syntax error");

    auto missing = db.prepare("SELECT * FROM nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no such table: nowhere");

    // SQLite itself accepts such text and returns no statement; the wrapper turns that into an
    // error, so a successful prepare() holds something to run.
    auto empty = db.prepare("  -- nothing\n");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "SQL text holds no statement");

    auto two = db.prepare("SELECT 1; SELECT 2");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), "SQL text holds more than one statement");

    // Extra semicolons and comments after the statement do not count as a second one.
    EXPECT_TRUE(db.prepare("SELECT 1;;  -- trailing note\n"));

    auto insert = db.prepare("INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(insert);
    // Parameters count from 1 and the statement has just one, so 2 is out of range.
    auto out_of_range = insert->bind_int64(2, 1);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error(), "column index out of range");

    ASSERT_TRUE(insert->bind_int64(1, 7));
    ASSERT_TRUE(insert->step());
    ASSERT_TRUE(insert->reset());
    // Resetting keeps the bound values, so this step inserts 7 again and hits the primary key.
    auto duplicate = insert->step();
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "UNIQUE constraint failed: t.id");
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM t"), 1);
}

TEST(SqliteConnection, ScriptsCountChangesAndRowIds) {
    testing::TempDir dir;
    auto db = open_or_die(dir / "script.db");
    // SQLite reports 0 on a connection that has not inserted anything.
    EXPECT_EQ(db.last_insert_rowid(), 0);
    ASSERT_TRUE(db.execute_script(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, x); INSERT INTO t (x) VALUES (1), (2), (3);"));
    EXPECT_EQ(db.changes(), 3u);
    EXPECT_EQ(db.last_insert_rowid(), 3);
    ASSERT_TRUE(db.execute_script("UPDATE t SET x = x + 1 WHERE id > 1"));
    // Ids 2 and 3 match, which makes two changes. An update leaves the last inserted rowid at 3.
    EXPECT_EQ(db.changes(), 2u);
    EXPECT_EQ(db.last_insert_rowid(), 3);

    // A failing statement stops the script; the ones before it stay applied.
    auto failed = db.execute_script("INSERT INTO t (x) VALUES (9); INSERT INTO nowhere VALUES (1);"
                                    "INSERT INTO t (x) VALUES (10)");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no such table: nowhere");
    // Three rows from before plus the 9. The 10 stands after the failing statement and is not
    // inserted.
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM t"), 4);
}

TEST(SqliteConnection, AnAuthorizerRefusalLeadsTheErrorOfPreparingOrRunning) {
    testing::TempDir dir;
    auto db = open_or_die(dir / "guarded.db");
    ASSERT_TRUE(db.execute_script("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
    // SQLite asks the authorizer while it compiles a statement. Returned text refuses the action
    // and becomes the start of the error; an empty optional allows it.
    db.set_authorizer([](int action, const char* first, const char*) -> std::optional<std::string> {
        // The file name is tested because a plain VACUUM also attaches a database, under an empty
        // name, and must still pass below.
        if (action == SQLITE_DELETE || (action == SQLITE_ATTACH && first != nullptr && *first)) {
            return "refused " + std::to_string(action);
        }
        return std::nullopt;
    });
    // Moved, the connection keeps its authorizer.
    Connection moved = std::move(db);
    const std::string deleting = "refused 9 (authorization denied)";
    EXPECT_EQ(moved.execute_script("DELETE FROM t").error(), deleting);
    EXPECT_EQ(moved.prepare("DELETE FROM t").error(), deleting);
    // VACUUM INTO attaches its target only while it runs.
    auto vacuum = moved.prepare("VACUUM INTO '" + (dir / "copy.db").string() + "'");
    ASSERT_TRUE(vacuum) << vacuum.error();
    EXPECT_EQ(vacuum->step().error(), "refused 24 (authorization denied)");
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.db"));
    // Other errors keep SQLite's message; allowed statements run.
    EXPECT_EQ(moved.execute_script("INSERT INTO nowhere VALUES (1)").error(),
              "no such table: nowhere");
    EXPECT_TRUE(moved.execute_script("INSERT INTO t VALUES (2); VACUUM"));
    // The first row survived both refused deletes, and the allowed insert added the second.
    EXPECT_EQ(query_int(moved, "SELECT count(*) FROM t"), 2);

    // The authorizer belongs to its connection, so another one on the same file may delete.
    auto other = open_or_die(dir / "guarded.db");
    EXPECT_TRUE(other.execute_script("DELETE FROM t"));
}

TEST(SqliteConnection, Fts3TokenizerHandsOutNoPointerFromSqlText) {
    testing::TempDir dir;
    auto db = open_or_die(dir / "tokenizers.db");
    // typeof() turns the result into a type name, so a NULL shows up as the text "null" and a
    // pointer handed out as a blob would read "blob".
    EXPECT_EQ(query_text(db, "SELECT typeof(fts3_tokenizer('simple'))"), "null");
    EXPECT_EQ(db.execute_script("SELECT fts3_tokenizer('x', x'4141414141414141')").error(),
              "fts3tokenize disabled");
    EXPECT_EQ(db.execute_script("CREATE VIRTUAL TABLE docs USING fts3(body, tokenize=x)").error(),
              "unknown tokenizer: x");
}

TEST(SqliteConnection, ScriptsSplitIntoStatementsAroundComments) {
    testing::TempDir dir;
    auto db = open_or_die(dir / "split.db");
    // The semicolon inside the string literal must not end the statement.
    std::string_view script = "-- leading note\nCREATE TABLE t (x); /* between */ "
                              "INSERT INTO t VALUES (';'); ;; -- trailing note\n";
    std::vector<std::string> statements;
    while (true) {
        // Compiles the first statement and moves the view past it, so calling again with the same
        // view walks through the script.
        auto next = db.prepare_first(script);
        ASSERT_TRUE(next) << next.error();
        // A successful but empty result means that only blanks, semicolons or comments were left.
        if (!*next) {
            break;
        }
        statements.emplace_back(sqlite3_sql((*next)->raw()));
        // Each statement has to run before the next is compiled: the INSERT would not compile
        // while its table does not exist.
        ASSERT_TRUE((*next)->step());
    }
    // Each statement's text starts where the previous one ended, comments in front included.
    EXPECT_EQ(statements, (std::vector<std::string>{"-- leading note\nCREATE TABLE t (x);",
                                                    " /* between */ INSERT INTO t VALUES (';');"}));
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(query_text(db, "SELECT x FROM t"), ";");

    std::string_view broken = "SELECT 1; SELEC 2; SELECT 3";
    // The syntax error further on does not matter yet, as one statement is compiled at a time.
    auto first = db.prepare_first(broken);
    ASSERT_TRUE(first && *first);
    auto second = db.prepare_first(broken);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "near \"SELEC\": syntax error");
}

TEST(SqliteTransaction, CommitKeepsAndDestructionRollsBack) {
    testing::TempDir dir;
    auto db = open_or_die(dir / "tx.db", {.journal_mode = JournalMode::Wal});
    // A second connection sees committed rows only, and WAL lets it read while the first holds the
    // write lock.
    auto observer = open_or_die(dir / "tx.db");
    ASSERT_TRUE(db.execute_script("CREATE TABLE t (x)"));
    {
        auto tx = Transaction::begin_immediate(db);
        ASSERT_TRUE(tx) << tx.error();
        ASSERT_TRUE(db.execute_script("INSERT INTO t VALUES (1)"));
        EXPECT_EQ(query_int(observer, "SELECT count(*) FROM t"), 0);
        ASSERT_TRUE(tx->commit());
        // The first commit ended the transaction, so a second one reports an error instead of
        // reaching into whatever the connection does next.
        auto again = tx->commit();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "the transaction has already ended");
    }
    EXPECT_EQ(query_int(observer, "SELECT count(*) FROM t"), 1);
    {
        auto tx = Transaction::begin_immediate(db);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db.execute_script("INSERT INTO t VALUES (2)"));
        // The right to roll back moves along. At the end of the block the insert of 2 is undone,
        // and the object moved from must not disturb that.
        auto moved = std::move(*tx);
    }
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM t"), 1);
    // Autocommit being on means that no transaction is left open on the connection.
    EXPECT_EQ(sqlite3_get_autocommit(db.raw()), 1);
}

TEST(SqliteTransaction, BeginFailsWhileAnotherWriterHoldsTheLock) {
    testing::TempDir dir;
    auto first = open_or_die(dir / "lock.db", {.journal_mode = JournalMode::Wal});
    auto second = open_or_die(dir / "lock.db", {.busy_timeout = 0ms});
    auto held = Transaction::begin_immediate(first);
    ASSERT_TRUE(held);
    auto refused = Transaction::begin_immediate(second);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "database is locked");
    // The refused begin must not leave the connection inside a half-started transaction.
    EXPECT_EQ(sqlite3_get_autocommit(second.raw()), 1);
}

}  // namespace
}  // namespace tarn::platform::sqlite
