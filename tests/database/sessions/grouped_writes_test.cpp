/*
 * Queues several calls on one SQLite session and checks that writes waiting together share a
 * commit while every caller still gets the answer its own call would have had alone. Calls go
 * through the command registry as the page's would. `send_queued` blocks the session's worker
 * until the whole list is waiting, then compares the answers in sending order. The number of
 * commits does not show in the answers, so one test reads it from the write-ahead log through a
 * second connection; the others rely on row counts, insert ids and the final table. Insert ids
 * carry over from call to call, so the order of a list matters to its expected answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/commands/table.hpp"
#include "app_dirs.hpp"
#include "database/sessions/paths.hpp"
#include "database/sessions/session_manager.hpp"
#include "platform/sqlite/connection.hpp"
#include "support/command_harness.hpp"

namespace tarn::database::sessions {
namespace {

using Answer = std::future<testing::CommandAnswer>;

// The prefix follows the command, not the kind of statement: an INSERT with RETURNING sent as
// `sqlite_select` fails with the select prefix.
const std::string kFailed = "Failed to execute SQLite statement: ";
const std::string kSelectFailed = "Failed to select SQLite rows: ";

// One call sent to a session and the answer it must get.
struct Call {
    const char* command;
    const char* sql;
    Json values;
    // For a call with `ok` false this is the whole error text instead of a result.
    Json answer;
    bool ok = true;
};

// `last_id` is the connection's last insert id, so a statement that inserts nothing repeats the id
// of an earlier insert.
Json executed(std::uint64_t rows, std::int64_t last_id) {
    return {{"rowsAffected", rows}, {"lastInsertId", last_id}};
}

class GroupedWrites : public ::testing::Test {
protected:
    // The manager has to be registered before a test opens a session or `send_queued` looks one up
    // through the app's state.
    GroupedWrites() { harness_.app().manage(std::make_shared<SqliteSessionManager>()); }

    std::string open(const char* path) {
        auto opened = harness_.call(registry_, "sqlite_open", {{"path", path}});
        // Checked first so that a failed open reports its error text before the lookup of
        // `sessionId` fails on it.
        EXPECT_TRUE(opened.ok) << opened.value;
        return opened.value.at("sessionId").get<std::string>();
    }

    Json ok(const std::string& id, const char* command, const char* sql,
            const Json& values = Json::array()) {
        auto answer = harness_.call(registry_, command,
                                    {{"sessionId", id}, {"sql", sql}, {"values", values}});
        EXPECT_TRUE(answer.ok) << sql << ": " << answer.value;
        return answer.value;
    }

    // Returns without waiting for the answer, unlike `ok`; that lets a caller line up several
    // calls.
    Answer send(const std::string& id, const Call& call) {
        return harness_.send(registry_, call.command,
                             {{"sessionId", id}, {"sql", call.sql}, {"values", call.values}});
    }

    // Sends every call while the session's worker is held, so each waits behind the one before
    // it when the worker takes the first, and checks each answer.
    void send_queued(const std::string& id, const std::vector<Call>& calls) {
        // The posted task waits on this promise and occupies the worker. Should the function leave
        // early by an exception, destroying the promise also ends the wait, so the worker does not
        // hang.
        std::promise<void> held;
        harness_.app().state<SqliteSessionManager>()->get_session(id)->worker.post(
            [released = held.get_future()] { released.wait(); });
        std::vector<Answer> answers;
        for (const auto& call : calls) {
            answers.push_back(send(id, call));
        }
        // Must come after the last send and before the first `get`. Released earlier, the worker
        // could take some calls before the rest were queued and the groups would depend on timing;
        // released later, `get` would wait for a worker that is itself waiting.
        held.set_value();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto answer = answers[i].get();
            EXPECT_EQ(answer.ok, calls[i].ok) << calls[i].sql << ": " << answer.value;
            EXPECT_EQ(answer.value, calls[i].answer) << calls[i].sql;
        }
    }

    // Turns the page's "sqlite:" path into the real file, so that a second connection can open the
    // same database past the session.
    std::filesystem::path file(const char* path) const {
        auto resolved = resolve_sqlite_path(harness_.app().paths(), path);
        EXPECT_TRUE(resolved) << resolved.error();
        return resolved.value_or(std::filesystem::path());
    }

    // Declared before `harness_`, so it is built first and destroyed last.
    AppDirs dirs_;
    testing::CommandHarness harness_{kTestIdentifier};
    commands::Registry registry_ = app::commands::build_command_registry();
};

// The frames in the file's log: every commit appends the pages it changed. A truncating
// checkpoint empties the log.
std::int64_t log_frames(platform::sqlite::Connection& reader, const char* checkpoint) {
    auto statement = reader.prepare(std::string("PRAGMA wal_checkpoint(") + checkpoint + ")");
    EXPECT_TRUE(statement) << statement.error();
    EXPECT_TRUE(statement->step().value_or(false));
    return statement->column_int64(1);
}

TEST_F(GroupedWrites, QueuedWritesCommitOnceAndEachCallerGetsItsOwnAnswer) {
    const auto id = open("sqlite:grouped.db");
    ok(id, "sqlite_execute", "CREATE TABLE t (k TEXT UNIQUE, v INTEGER)");
    auto reader = platform::sqlite::Connection::open(file("sqlite:grouped.db"), {});
    ASSERT_TRUE(reader) << reader.error();
    // One commit of a row: the table's page and its index's.
    log_frames(*reader, "TRUNCATE");
    ok(id, "sqlite_execute", "INSERT INTO t VALUES ('a', 1)");
    const auto frames_of_one_commit = log_frames(*reader, "PASSIVE");
    // Guards the comparison at the end: without a log both measurements would give the same
    // meaningless number and the test would pass.
    ASSERT_GT(frames_of_one_commit, 0);
    // Empties the log again so that the next count covers the queued calls alone.
    log_frames(*reader, "TRUNCATE");

    // Ids to follow: 'b' takes rowid 2, and the OR FAIL insert keeps 'd' as rowid 3 before 'a'
    // collides. The UPDATE then changes 'a' (1) and 'b' (2) but not 'd', whose 5 is not below 5,
    // and answers 2 rows with last id 3. 'c', 'c!', 'e' and 'f' take 4 to 7, so the DELETE at the
    // end still answers last id 7.
    send_queued(id,
                {
                    {"sqlite_execute", "INSERT INTO t VALUES (?1, ?2)", {"b", 2}, executed(1, 2)},
                    {"sqlite_execute",
                     "INSERT INTO t VALUES (?1, ?2)",
                     {"a", 3},
                     kFailed + "UNIQUE constraint failed: t.k",
                     false},
                    // Failing, it keeps the row it wrote first, as it does alone.
                    {"sqlite_execute",
                     "INSERT OR FAIL INTO t VALUES (?1, 5), (?2, 5)",
                     {"d", "a"},
                     kFailed + "UNIQUE constraint failed: t.k",
                     false},
                    {"sqlite_execute", "UPDATE t SET v = v + 10 WHERE v < ?1", {5}, executed(2, 3)},
                    {"sqlite_execute", "INSERT INTO t VALUES (?1, ?2)", {"c", 4}, executed(1, 4)},
                    {"sqlite_execute",
                     "INSERT INTO t SELECT k || '!', v FROM t WHERE k = ?1 RETURNING k",
                     {"c"},
                     executed(1, 5)},
                    // Selects that change rows join too, answering their rows.
                    {"sqlite_select",
                     "INSERT INTO t VALUES (?1, ?2), (?3, ?4) RETURNING k, v * 2 AS twice",
                     {"e", 6, "f", 7},
                     Json::parse(R"([{"k":"e","twice":12},{"k":"f","twice":14}])")},
                    {"sqlite_select",
                     "INSERT INTO t VALUES (?1, 8) RETURNING k",
                     {"a"},
                     kSelectFailed + "UNIQUE constraint failed: t.k",
                     false},
                    {"sqlite_execute", "DELETE FROM t WHERE k = ?1", {"b"}, executed(1, 7)},
                });
    // The group touches the same table page and index page as the single insert, so one commit
    // appends the same number of frames. Every further commit would append its pages again and
    // raise the count.
    EXPECT_EQ(log_frames(*reader, "PASSIVE"), frames_of_one_commit);
    // 'a' shows 11 from the UPDATE, 'd' survives its failed statement and 'b' is gone. The
    // colliding inserts left nothing behind.
    EXPECT_EQ(ok(id, "sqlite_select", "SELECT k, v FROM t ORDER BY rowid"),
              Json::parse(R"([{"k":"a","v":11},{"k":"d","v":5},{"k":"c","v":4},)"
                          R"({"k":"c!","v":4},{"k":"e","v":6},{"k":"f","v":7}])"));
}

TEST_F(GroupedWrites, ACallBetweenWritesSeesExactlyTheWritesSentBeforeIt) {
    const auto id = open("sqlite:between.db");
    ok(id, "sqlite_execute", "CREATE TABLE t (v INTEGER)");
    const char* count = "SELECT count(*) AS n FROM t";
    // The counts trace what is visible: 1 after the first insert, 3 after two more. The INSERT
    // from SELECT runs with four rows present, so it writes 4 + 10 = 14 and makes the count 5. A
    // read that ran ahead of queued writes, or behind later ones, would give another number.
    send_queued(id, {
                        {"sqlite_execute", "INSERT INTO t VALUES (1)", {}, executed(1, 1)},
                        {"sqlite_select", count, {}, Json::array({{{"n", 1}}})},
                        {"sqlite_execute", "INSERT INTO t VALUES (2)", {}, executed(1, 2)},
                        {"sqlite_execute", "INSERT INTO t VALUES (3)", {}, executed(1, 3)},
                        {"sqlite_select", count, {}, Json::array({{{"n", 3}}})},
                        {"sqlite_execute", "INSERT INTO t VALUES (4)", {}, executed(1, 4)},
                        {"sqlite_select",
                         "INSERT INTO t SELECT count(*) + 10 FROM t RETURNING v",
                         {},
                         Json::array({{{"v", 14}}})},
                        {"sqlite_select", count, {}, Json::array({{{"n", 5}}})},
                        {"sqlite_select",
                         "INSERT INTO t VALUES (?1) RETURNING v",
                         {6},
                         Json::array({{{"v", 6}}})},
                        {"sqlite_close", "", {}, nullptr},
                    });
    // The close committed the write queued before it.
    const auto reopened = open("sqlite:between.db");
    // Five rows were counted before the last insert, so 6 proves that the insert reached the file
    // before the session closed.
    EXPECT_EQ(ok(reopened, "sqlite_select", count), Json::array({{{"n", 6}}}));
}

TEST_F(GroupedWrites, TransactionsScriptsAndPragmasOfThePageRunAsTheirOwn) {
    const auto id = open("sqlite:own.db");
    ok(id, "sqlite_execute", "CREATE TABLE t (v INTEGER)");
    // A BEGIN inside a group's open transaction would fail in SQLite, so these statements need the
    // group to be committed first. Rolling back the insert of 5 frees rowid 5 but leaves the
    // connection's last insert id at 5; the insert of 6 then takes rowid 5 again, hence two
    // answers with the same id. The call holding two inserts answers the sum of their rows, 2, and
    // the id of the second, 7.
    send_queued(id, {
                        {"sqlite_execute", "INSERT INTO t VALUES (1)", {}, executed(1, 1)},
                        // Statements that change no rows answer the rows the last write changed.
                        {"sqlite_execute", "BEGIN IMMEDIATE", {}, executed(1, 1)},
                        {"sqlite_execute", "INSERT INTO t VALUES (2)", {}, executed(1, 2)},
                        {"sqlite_execute", "INSERT INTO t VALUES (3)", {}, executed(1, 3)},
                        {"sqlite_execute", "COMMIT", {}, executed(1, 3)},
                        {"sqlite_execute", "INSERT INTO t VALUES (4)", {}, executed(1, 4)},
                        {"sqlite_execute", "BEGIN", {}, executed(1, 4)},
                        {"sqlite_execute", "INSERT INTO t VALUES (5)", {}, executed(1, 5)},
                        {"sqlite_execute", "ROLLBACK", {}, executed(1, 5)},
                        {"sqlite_execute", "INSERT INTO t VALUES (6)", {}, executed(1, 5)},
                        {"sqlite_execute",
                         "INSERT INTO t VALUES (7); INSERT INTO t VALUES (8)",
                         {},
                         executed(2, 7)},
                        {"sqlite_execute", "INSERT INTO t VALUES (9)", {}, executed(1, 8)},
                        {"sqlite_execute", "PRAGMA user_version = 3", {}, executed(1, 8)},
                        {"sqlite_execute", "SAVEPOINT page", {}, executed(1, 8)},
                        {"sqlite_execute", "INSERT INTO t VALUES (10)", {}, executed(1, 9)},
                        {"sqlite_execute", "ROLLBACK TO page", {}, executed(1, 9)},
                        {"sqlite_execute", "RELEASE page", {}, executed(1, 9)},
                    });
    // 5 and 10 are missing because they were rolled back, one with its transaction and one to the
    // savepoint. The rest were kept, including those written just before a BEGIN or after a
    // ROLLBACK.
    EXPECT_EQ(ok(id, "sqlite_select", "SELECT group_concat(v) AS v FROM t"),
              Json::array({{{"v", "1,2,3,4,6,7,8,9"}}}));
    EXPECT_EQ(ok(id, "sqlite_select", "PRAGMA user_version"), Json::array({{{"user_version", 3}}}));
}

TEST_F(GroupedWrites, AnInterruptedWriteLosesNoOtherWriteOfItsGroup) {
    // The recursive queries below have no end condition, so this limit is what stops them. It is
    // also the source of "1 s" in the expected errors.
    harness_.app().state<SqliteSessionManager>()->set_statement_time_limit(std::chrono::seconds(1));
    // Two statements run into the limit one after the other and the calls behind them wait
    // meanwhile, so the harness must be willing to wait much longer than one limit.
    harness_.set_answer_wait_limit(std::chrono::seconds(30));
    const auto id = open("sqlite:interrupted.db");
    ok(id, "sqlite_execute", "CREATE TABLE t (v INTEGER)");
    // SQLite rolls the whole transaction back when it interrupts a write.
    send_queued(
        id, {
                {"sqlite_execute", "INSERT INTO t VALUES (1)", {}, executed(1, 1)},
                {"sqlite_execute", "INSERT INTO t VALUES (2)", {}, executed(1, 2)},
                {"sqlite_select",
                 "INSERT INTO t SELECT sum(v) FROM t RETURNING v",
                 {},
                 Json::array({{{"v", 3}}})},
                {"sqlite_execute",
                 "INSERT INTO t WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                 "SELECT count(*) FROM n",
                 {},
                 kFailed + "interrupted: it ran longer than 1 s",
                 false},
                {"sqlite_execute", "INSERT INTO t VALUES (4)", {}, executed(1, 4)},
                {"sqlite_select",
                 "INSERT INTO t WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                 "SELECT count(*) FROM n RETURNING v",
                 {},
                 kSelectFailed + "interrupted: it ran longer than 1 s",
                 false},
                {"sqlite_select",
                 "INSERT INTO t SELECT sum(v) FROM t RETURNING v",
                 {},
                 Json::array({{{"v", 10}}})},
            });
    // The last value proves that nothing was lost: 1 + 2 = 3 before the first interruption, 4
    // after it, and 1 + 2 + 3 + 4 = 10 after the second. Had an interruption taken earlier rows of
    // its group with it, the sum would be smaller. The insert of 4 answering rowid 4 shows the
    // same, since three rows must precede it.
    EXPECT_EQ(ok(id, "sqlite_select", "SELECT group_concat(v) AS v FROM t"),
              Json::array({{{"v", "1,2,3,4,10"}}}));
}

// A failed shared commit does not say which call broke it, yet the error may reach only the two
// calls that insert 99 and 98. The others must keep their results and their rows.
TEST_F(GroupedWrites, AFailedCommitLeavesEachCallerTheAnswerOfItsOwnCall) {
    const auto id = open("sqlite:deferred.db");
    ok(id, "sqlite_execute", "CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    // The foreign key errors expected below depend on the session enforcing foreign keys, which
    // SQLite by default leaves off for a connection.
    ok(id, "sqlite_execute",
       "CREATE TABLE child (parent INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
    // A deferred key is checked at the commit: the group's fails, a call of its own fails alone.
    // The select reads only what was committed before it. A failed call that kept rows of its own
    // keeps them: the insert whose answer cannot be written, the OR FAIL insert's first row.
    send_queued(
        id, {
                {"sqlite_execute", "INSERT INTO parent VALUES (1)", {}, executed(1, 1)},
                {"sqlite_select",
                 "INSERT INTO parent SELECT max(id) + 1 FROM parent RETURNING id",
                 {},
                 Json::array({{{"id", 2}}})},
                {"sqlite_select",
                 "INSERT INTO parent VALUES (7) RETURNING 1e999 AS x",
                 {},
                 "Cannot encode non-finite SQLite float value: inf",
                 false},
                {"sqlite_execute",
                 "INSERT OR FAIL INTO parent VALUES (8), (1)",
                 {},
                 kFailed + "UNIQUE constraint failed: parent.id",
                 false},
                {"sqlite_execute",
                 "INSERT INTO child VALUES (99)",
                 {},
                 kFailed + "FOREIGN KEY constraint failed",
                 false},
                {"sqlite_execute",
                 "INSERT INTO child VALUES (98)",
                 {},
                 kFailed + "FOREIGN KEY constraint failed",
                 false},
                {"sqlite_select", "SELECT count(*) AS n FROM child", {}, Json::array({{{"n", 0}}})},
                {"sqlite_execute", "INSERT INTO child VALUES (1)", {}, executed(1, 1)},
            });
    // Parents 1 and 2 come from successful calls, 7 from the insert whose infinite answer could
    // not be encoded, and 8 from the OR FAIL insert before it hit the existing 1. Of the children
    // just the last remains; its rowid of 1 shows that 99 and 98 were undone before it ran.
    EXPECT_EQ(ok(id, "sqlite_select",
                 "SELECT (SELECT group_concat(id) FROM parent) AS parents, "
                 "(SELECT group_concat(parent) FROM child) AS children"),
              Json::array({{{"children", "1"}, {"parents", "1,2,7,8"}}}));
}

} // namespace
} // namespace tarn::database::sessions
