/*
 * Drives the SQLite session commands through the application's command registry, as a page would,
 * and checks the JSON or the error text that comes back. The fixture points the folders at a
 * temporary root, gives the harness's application a session manager and sends calls through the
 * registry. Some tests wait for one answer after another; others send several calls first and read
 * the futures later, which is how order, interruption and independence between sessions become
 * visible. Replacing the harness's page is the means of stopping a statement that would not end by
 * itself.
 */
#include "database/sessions/session_manager.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/commands/table.hpp"
#include "app_dirs.hpp"
#include "database/sessions/paths.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/sqlite/connection.hpp"
#include "support/command_harness.hpp"

namespace tarn::database::sessions {
namespace {

// Each test gets a new fixture, so its folders, application and session manager are its own.
// SQLite's heap limits are shared by all tests nonetheless, because they belong to the process.
class SqliteCommands : public ::testing::Test {
protected:
    // The body runs after the members declared further down are built, so harness_ can be used
    // here. The time limit test fetches this same manager back from the application by its type.
    SqliteCommands() { harness_.app().manage(std::make_shared<SqliteSessionManager>()); }

    // Sends one command and waits for its answer. A failure is an answer too: ok is false and
    // value holds the error text instead of the result.
    testing::CommandAnswer call(const std::string& command, const Json& payload) {
        return harness_.call(registry_, command, payload);
    }

    // For calls that must succeed. It uses EXPECT because ASSERT works only in functions returning
    // void, so a failed call still returns its error text; a following at("sessionId") on that
    // string then throws, and the test fails there.
    Json ok(const std::string& command, const Json& payload) {
        auto answer = call(command, payload);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }

    // A statement the session must refuse with this exact error.
    struct Refusal {
        const char* command;
        const char* sql;
        // Null for a statement without parameters, otherwise the list bound to ?1, ?2 and so on.
        Json values;
        // The whole text, including the prefix that depends on the command, because it is compared
        // for equality.
        std::string error;
    };

    // Sends the statement on an open session and compares the complete answer, so a refusal for
    // another reason fails just as a success does. The SQL is printed to tell which case of a
    // table went wrong.
    void expect_refused(const std::string& id, const Refusal& refusal) {
        const auto& [command, sql, values, error] = refusal;
        auto answer = call(command, {{"sessionId", id}, {"sql", sql}, {"values", values}});
        EXPECT_FALSE(answer.ok) << sql;
        EXPECT_EQ(answer.value, Json(error)) << sql;
    }

    static std::string pragma_refused(const char* name) {
        return fmt::format("PRAGMA {} cannot be set in SQL sessions (authorization denied)", name);
    }

    const std::string select = "Failed to select SQLite rows: ";
    const std::string execute = "Failed to execute SQLite statement: ";

    // Must stay ahead of harness_: the XDG variables have to point into the temporary root when
    // the harness is built, and dirs_ must go after it. Both use kTestIdentifier, which makes
    // config_dir() the folder where the sessions' files are expected.
    AppDirs dirs_;
    testing::CommandHarness harness_{kTestIdentifier};
    commands::Registry registry_ = app::commands::build_command_registry();
};

TEST_F(SqliteCommands, SessionLifecycleThroughTheRegistry) {
    auto opened = ok("sqlite_open",
                     {{"path", "sqlite:vesk-tarn.db"}, {"staleSessionReplacementKey", "app-db"}});
    ASSERT_TRUE(opened.is_object());
    ASSERT_EQ(opened.size(), 1u);
    const auto id = opened.at("sessionId").get<std::string>();

    // Comparing the dumped text pins the order of the keys as well. rowsAffected comes before
    // lastInsertId here, while in the selected rows below kind comes before v although the query
    // names v first.
    EXPECT_EQ(ok("sqlite_execute", {{"sessionId", id}, {"sql", "CREATE TABLE t (v)"}}).dump(),
              R"({"rowsAffected":0,"lastInsertId":0})");
    // 18446744073709551615 is 2^64 - 1, above SQLite's largest integer of 2^63 - 1, so it has to
    // be stored as text to keep its digits. The column has no declared type and therefore converts
    // nothing. Two rows go in, which gives 2 for both numbers.
    EXPECT_EQ(ok("sqlite_execute", {{"sessionId", id},
                                    {"sql", "INSERT INTO t VALUES (?1), (?2)"},
                                    {"values", Json::array({18446744073709551615ULL, "x"})}})
                  .dump(),
              R"({"rowsAffected":2,"lastInsertId":2})");
    // values may be null, as here, or be left out, as in the CREATE TABLE call; both mean that
    // nothing is bound.
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id},
                                   {"sql", "SELECT v, typeof(v) AS kind FROM t ORDER BY rowid"},
                                   {"values", nullptr}})
                  .dump(),
              R"([{"kind":"text","v":"18446744073709551615"},{"kind":"text","v":"x"}])");

    EXPECT_EQ(ok("sqlite_close", {{"sessionId", id}}), Json(nullptr));
    auto gone = call("sqlite_select", {{"sessionId", id}, {"sql", "SELECT 1"}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.value, Json("SQLite session " + id + " not found"));
    // Closing is repeatable: a session that is already gone still answers null, whereas a select
    // on it is an error.
    EXPECT_EQ(ok("sqlite_close", {{"sessionId", id}}), Json(nullptr));
}

TEST_F(SqliteCommands, RejectionsCarryTheirTexts) {
    const auto id = ok("sqlite_open", {{"path", "sqlite:r.db"}}).at("sessionId").get<std::string>();
    struct Case {
        const char* command;
        Json payload;
        Json error;
    };
    // The first case fails inside SQLite. The second fails while its row becomes JSON: 1e999 is
    // beyond the largest double, about 1.8e308, so the cast gives infinity, for which JSON has no
    // number. The last two have unfit payloads, and their errors name the argument and the
    // command.
    const Case cases[] = {
        {"sqlite_execute",
         {{"sessionId", id}, {"sql", "INSERT INTO nowhere VALUES (1)"}},
         "Failed to execute SQLite statement: no such table: nowhere"},
        {"sqlite_select",
         {{"sessionId", id}, {"sql", "SELECT CAST('1e999' AS REAL) AS v"}},
         "Cannot encode non-finite SQLite float value: inf"},
        {"sqlite_select",
         {{"sessionId", id}, {"sql", "SELECT 1"}, {"values", "not a list"}},
         "invalid args `values` for command `sqlite_select`: invalid type: string \"not a list\", "
         "expected a sequence"},
        {"sqlite_open",
         {{"staleSessionReplacementKey", "k"}},
         "invalid args `path` for command `sqlite_open`: command sqlite_open missing required key "
         "path"},
    };
    for (const auto& [command, payload, error] : cases) {
        auto answer = call(command, payload);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, error) << command;
    }
}

TEST_F(SqliteCommands, PathsHoldingANulByteAreRefusedAndOpenNothing) {
    const auto config = dirs_.config_dir();
    using namespace std::string_literals;
    // The s suffix keeps the bytes behind the NUL, where a plain literal turned into a string
    // would stop. Cut at the NUL, each path would be a usable name: the first would open
    // vesk-tarn.db.
    for (const std::string& path :
         {"sqlite:vesk-tarn.db\0.evil"s, "x\0suffix.db"s, (config / "abs.db").string() + "\0.x"s}) {
        auto answer = call("sqlite_open", {{"path", path}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, Json("Invalid path: the path holds a NUL byte"));
    }
    // The names that remain when the three paths are cut at the NUL. None may exist, so the
    // refusal has to come before a file is created.
    for (const char* name : {"vesk-tarn.db", "x", "abs.db"}) {
        EXPECT_FALSE(std::filesystem::exists(config / name)) << name;
    }
}

// Pairs each spelling of an outside path with the resolved path the error must name, then checks
// that the refusals left no trace and that odd spellings of inside paths still work.
TEST_F(SqliteCommands, OpeningOutsideTheApplicationFolderIsRefusedAndCreatesNothing) {
    namespace fs = std::filesystem;
    const fs::path config = dirs_.config_dir();
    const fs::path outside = dirs_.root() / "outside";
    const fs::path ssh = dirs_.root() / "home" / ".ssh";
    fs::create_directories(config);
    fs::create_directories(outside);
    fs::create_directories(ssh);
    // A link that lies inside the allowed folder but leads out of it. A check on the spelled path
    // alone would accept "link/s1.db", so the expected refusals name the link's target.
    fs::create_directory_symlink(outside, config / "link");
    struct Case {
        std::string path;
        // The path as the error prints it, with links followed and ".." applied, not as the caller
        // wrote it.
        fs::path refused;
    };
    // Relative paths start at config, which is root/config/dev.tarn.tests, so two ".." arrive at
    // the root: "../../home/.ssh/s1-created.db" becomes root/home/.ssh/s1-created.db. The
    // "sqlite:" prefix makes no difference to the verdict.
    const Case cases[] = {
        {(ssh / "s1-created.db").string(), ssh / "s1-created.db"},
        {"sqlite:" + (outside / "new" / "deep" / "dirs" / "s1.db").string(),
         outside / "new" / "deep" / "dirs" / "s1.db"},
        {"sqlite:../../outside/new/deep/dirs/s1.db", outside / "new" / "deep" / "dirs" / "s1.db"},
        {"../../home/.ssh/s1-created.db", ssh / "s1-created.db"},
        {config.string() + "/../../outside/new/s1.db", outside / "new" / "s1.db"},
        {"sqlite:link/new/deep/s1.db", outside / "new" / "deep" / "s1.db"},
        {"link/s1.db", outside / "s1.db"},
        // ".." after a link leaves the link's target, not the folder holding the link.
        {(config / "link" / ".." / "lifted" / "s1.db").string(), dirs_.root() / "lifted" / "s1.db"},
        {"sqlite:/", "/"},
    };
    for (const auto& [path, refused] : cases) {
        auto answer = call("sqlite_open", {{"path", path}});
        EXPECT_FALSE(answer.ok) << path;
        EXPECT_EQ(answer.value, Json("Failed to open sqlite database " + refused.string() +
                                     ": SQL sessions open files only inside the application "
                                     "folder " +
                                     config.string()))
            << path;
    }
    // Empty also means without folders: several refused paths have missing parents such as
    // new/deep/dirs, and those must not be created before the path is judged.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_empty(ssh));
    EXPECT_FALSE(fs::exists(dirs_.root() / "lifted"));
    // Inside the folder, missing folders are still created, however the path is spelled.
    const std::string inside[] = {"sqlite:inside/new/a.db", config.string() + "/inside/.//b.db",
                                  "sqlite:gone/../inside/c.db"};
    for (const auto& path : inside) {
        auto answer = call("sqlite_open", {{"path", path}});
        EXPECT_TRUE(answer.ok) << path << ": " << answer.value;
    }
    // The spellings collapse to plain paths: "/inside/.//b.db" ends as inside/b.db, and
    // "gone/../inside/c.db" as inside/c.db.
    for (const auto& file : {config / "inside" / "new" / "a.db", config / "inside" / "b.db",
                             config / "inside" / "c.db"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // The folder would exist if missing parents were created from the path as written, before
    // "gone/.." is folded away.
    EXPECT_FALSE(fs::exists(config / "gone"));
}

TEST_F(SqliteCommands, FunctionPointersAndUnsafePragmasAreRefused) {
    const auto id =
        ok("sqlite_open", {{"path", "sqlite:guarded.db"}}).at("sessionId").get<std::string>();
    ok("sqlite_execute", {{"sessionId", id}, {"sql", "CREATE TABLE t (v)"}});
    const auto schema_version = [&] {
        return ok("sqlite_select", {{"sessionId", id}, {"sql", "PRAGMA schema_version"}});
    };
    const Json version_before = schema_version();
    // With one argument the function hands out a tokenizer's address, with two it registers one;
    // both forms are refused, in any letter case. x'4141414141414141' and "AAAAAAAA" are the same
    // eight bytes, once as a literal blob and once as bound text.
    const std::string tokenizer = "fts3_tokenizer is not allowed in SQL sessions (authorization "
                                  "denied)";
    // Bound arguments pass the connection's own fts3_tokenizer switch, so the refusal comes first.
    const Refusal cases[] = {
        {"sqlite_select", "SELECT fts3_tokenizer('simple') AS p", nullptr, select + tokenizer},
        {"sqlite_select", "SELECT hex(FTS3_TOKENIZER(?1)) AS p", {"simple"}, select + tokenizer},
        {"sqlite_execute", "SELECT fts3_tokenizer('x', x'4141414141414141')", nullptr,
         execute + tokenizer},
        {"sqlite_execute", "SELECT fts3_tokenizer(?1, ?2)", {"x", "AAAAAAAA"}, execute + tokenizer},
        {"sqlite_execute", "PRAGMA temp_store_directory = '/tmp'", nullptr,
         execute + pragma_refused("temp_store_directory")},
        {"sqlite_execute", "PRAGMA trusted_schema = ON", nullptr,
         execute + pragma_refused("trusted_schema")},
        {"sqlite_execute", "PRAGMA main.Schema_Version = 4242", nullptr,
         execute + pragma_refused("schema_version")},
    };
    for (const auto& refusal : cases) {
        expect_refused(id, refusal);
    }
    // No tokenizer was registered, so the table that would call through it is refused.
    auto table =
        call("sqlite_execute",
             {{"sessionId", id}, {"sql", "CREATE VIRTUAL TABLE docs USING fts3(b, tokenize=x)"}});
    // The failure is SQLite's own, not a refusal by the session: fts3 looks for a tokenizer named
    // x, which the calls above tried to register, and finds none.
    EXPECT_FALSE(table.ok);
    EXPECT_EQ(table.value, Json(execute + "unknown tokenizer: x"));
    // Reading the pragmas stays allowed, and nothing changed.
    EXPECT_EQ(schema_version(), version_before);
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id}, {"sql", "PRAGMA trusted_schema"}}),
              Json::parse(R"([{"trusted_schema":1}])"));
}

TEST_F(SqliteCommands, PragmasOfTheWholeProcessAreRefusedHoweverSpelled) {
    const auto id =
        ok("sqlite_open", {{"path", "sqlite:limits.db"}}).at("sessionId").get<std::string>();
    // A negative argument reads a heap limit without setting it. Both values are kept for
    // comparing and restoring, since the limits outlive the session and the connection.
    const sqlite3_int64 soft_before = sqlite3_soft_heap_limit64(-1);
    const sqlite3_int64 hard_before = sqlite3_hard_heap_limit64(-1);
    const Refusal cases[] = {
        {"sqlite_execute", "PRAGMA hard_heap_limit = 1", nullptr,
         execute + pragma_refused("hard_heap_limit")},
        {"sqlite_execute", "/* a limit */ pragma\n\tMAIN.Soft_Heap_Limit ( 1 ) ;", nullptr,
         execute + pragma_refused("soft_heap_limit")},
        {"sqlite_select", "PRAGMA HARD_HEAP_LIMIT=1", nullptr,
         select + pragma_refused("hard_heap_limit")},
        {"sqlite_execute", "SELECT 1; PRAGMA soft_heap_limit = -1", nullptr,
         execute + pragma_refused("soft_heap_limit")},
        {"sqlite_execute", "PRAGMA data_store_directory = '/tmp'", nullptr,
         execute + pragma_refused("data_store_directory")},
    };
    for (const auto& refusal : cases) {
        expect_refused(id, refusal);
        // Checked after each statement, not once at the end, so a failure names the spelling that
        // got through. The restoring below then keeps it from spoiling the next case.
        EXPECT_EQ(sqlite3_soft_heap_limit64(-1), soft_before) << refusal.sql;
        EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hard_before) << refusal.sql;
        // A limit that got through would fail every later test of this process.
        sqlite3_soft_heap_limit64(soft_before);
        sqlite3_hard_heap_limit64(hard_before);
    }
    // Reading the limits stays allowed, and the session still works.
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id}, {"sql", "PRAGMA hard_heap_limit"}}),
              Json::array({{{"hard_heap_limit", hard_before}}}));
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id}, {"sql", "SELECT 1 AS one"}}),
              Json::array({{{"one", 1}}}));
}

// Ends the harness's page when it goes, so a statement without end stops even when a test fails.
struct PageEnder {
    // Runs on each way out of a test body, including a failed ASSERT. Tests that replace the page
    // themselves just have it replaced once more.
    ~PageEnder() { harness.replace_page(); }
    // Only a reference: the harness is a member of the fixture and so outlives the locals of a
    // test body.
    testing::CommandHarness& harness;
};

// Counts without end: only an interruption stops it.
constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) AS c FROM n";

TEST_F(SqliteCommands, TheRecordedVersionsAndTheSyncTriggersCannotBeChanged) {
    // The file as the application prepares it: a schema version and a capture trigger.
    const auto file = resolve_sqlite_path(harness_.app().paths(), "sqlite:prepared.db");
    // The later sqlite_open gives the same "sqlite:prepared.db", so the session must reach the
    // file prepared here.
    ASSERT_TRUE(file) << file.error();
    {
        // Opened directly because a session would refuse to create the sync trigger, as the last
        // refusal below shows. The enclosing block ends this connection before the session opens
        // the file.
        auto prepared = platform::sqlite::Connection::open(*file, {});
        ASSERT_TRUE(prepared) << prepared.error();
        ASSERT_TRUE(prepared->execute_script(
            "CREATE TABLE _migrations (version INTEGER PRIMARY KEY, applied_at TEXT);"
            "INSERT INTO _migrations VALUES (7, '2024-01-01 10:00:00');"
            "CREATE TABLE conversations (id TEXT); CREATE TABLE captured (id TEXT);"
            "CREATE TRIGGER sync_capture_insert_conversations AFTER INSERT ON conversations "
            "BEGIN INSERT INTO captured VALUES (new.id); END;"));
    }
    const auto id =
        ok("sqlite_open", {{"path", "sqlite:prepared.db"}}).at("sessionId").get<std::string>();
    const std::string table = "the table _migrations cannot be changed in SQL sessions "
                              "(authorization denied)";
    const std::string trigger = "the sync trigger sync_capture_insert_conversations cannot be "
                                "changed in SQL sessions (authorization denied)";
    // Changing a version, deleting, dropping and renaming are all refused, and the errors give the
    // names in lower case even for _MIGRATIONS. No sync_capture_update_conversations exists, so
    // the last case shows that creating a trigger is judged by its name.
    const Refusal cases[] = {
        {"sqlite_execute", "UPDATE _migrations SET version = version + 1000", nullptr,
         execute + table},
        {"sqlite_execute", "DELETE FROM _migrations", nullptr, execute + table},
        {"sqlite_execute", "UPDATE main._MIGRATIONS SET Version = ?1", {9999}, execute + table},
        {"sqlite_execute", "DROP TABLE _migrations", nullptr, execute + table},
        {"sqlite_execute", "ALTER TABLE _migrations RENAME TO old", nullptr, execute + table},
        {"sqlite_execute", "DROP TRIGGER sync_capture_insert_conversations", nullptr,
         execute + trigger},
        {"sqlite_execute", "drop trigger if exists SYNC_CAPTURE_INSERT_CONVERSATIONS", nullptr,
         execute + trigger},
        {"sqlite_execute",
         "CREATE TRIGGER sync_capture_update_conversations AFTER UPDATE ON conversations "
         "BEGIN SELECT 1; END",
         nullptr,
         execute + "the sync trigger sync_capture_update_conversations cannot be changed in SQL "
                   "sessions (authorization denied)"},
    };
    for (const auto& refusal : cases) {
        expect_refused(id, refusal);
    }
    // What the interface's own legacy migrations do stays allowed: adding a version, rewriting
    // the times. The version is as it was, and the trigger still captures.
    ok("sqlite_execute",
       {{"sessionId", id}, {"sql", "INSERT INTO _migrations (version, applied_at) VALUES (8, 'x')"}});
    // Updates of this table are judged by column: applied_at may be rewritten, while the same kind
    // of statement on version was refused above.
    ok("sqlite_execute",
       {{"sessionId", id}, {"sql", "UPDATE _migrations SET applied_at = '2024-01-01T10:00:00.000Z'"}});
    // 8 comes from the row just added. Had "version + 1000" gone through, the row with 7 would
    // hold 1007 and be the maximum.
    EXPECT_EQ(ok("sqlite_select",
                 {{"sessionId", id}, {"sql", "SELECT max(version) AS version FROM _migrations"}}),
              Json::array({{{"version", 8}}}));
    // The trigger copies new.id, so this one insert must leave exactly one row, c1, in captured.
    ok("sqlite_execute", {{"sessionId", id}, {"sql", "INSERT INTO conversations VALUES ('c1')"}});
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id}, {"sql", "SELECT id FROM captured"}}),
              Json::array({{{"id", "c1"}}}));
}

TEST_F(SqliteCommands, AStatementIsInterruptedPastItsTimeLimit) {
    // The error text quotes the limit, so the 1 here and the "1 s" expected below have to change
    // together.
    harness_.app().state<SqliteSessionManager>()->set_statement_time_limit(std::chrono::seconds(1));
    const auto id =
        ok("sqlite_open", {{"path", "sqlite:slow.db"}}).at("sessionId").get<std::string>();
    EXPECT_EQ(call("sqlite_select", {{"sessionId", id}, {"sql", kEndless}}).value,
              Json(select + "interrupted: it ran longer than 1 s"));
    EXPECT_EQ(call("sqlite_execute", {{"sessionId", id}, {"sql", kEndless}}).value,
              Json(execute + "interrupted: it ran longer than 1 s"));
    // Hitting the limit ends the statement, not the session: after two interrupted statements the
    // same id still answers.
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id}, {"sql", "SELECT 1 AS one"}}),
              Json::array({{{"one", 1}}}));

    // A close sent behind a statement without end comes after the limit has ended it.
    harness_.set_answer_wait_limit(std::chrono::seconds(30));
    PageEnder ender{harness_};
    // send gives back a future without waiting for the answer, so the close goes out while this
    // statement is still unanswered.
    auto endless = harness_.send(registry_, "sqlite_select", {{"sessionId", id}, {"sql", kEndless}});
    auto closed = harness_.send(registry_, "sqlite_close", {{"sessionId", id}});
    // Awaiting the close first is what tests the order. It is answered only after the select ahead
    // of it in the same session has been ended by the limit.
    EXPECT_EQ(closed.get().value, Json(nullptr));
    EXPECT_EQ(endless.get().value, Json(select + "interrupted: it ran longer than 1 s"));
    EXPECT_EQ(call("sqlite_select", {{"sessionId", id}, {"sql", "SELECT 1"}}).value,
              Json("SQLite session " + id + " not found"));
}

TEST_F(SqliteCommands, CallsOnASessionRunInTheOrderSent) {
    // Without a replacement key, two opens of one file give two sessions side by side, each with
    // its own id.
    const std::vector<std::string> ids = {
        ok("sqlite_open", {{"path", "sqlite:ordered.db"}}).at("sessionId").get<std::string>(),
        ok("sqlite_open", {{"path", "sqlite:ordered.db"}}).at("sessionId").get<std::string>()};
    // Each session writes to a table of its own, so its row numbers and counts do not depend on
    // how the two sessions interleave in the shared file.
    ok("sqlite_execute", {{"sessionId", ids[0]}, {"sql", "CREATE TABLE t0 (v INTEGER)"}});
    ok("sqlite_execute", {{"sessionId", ids[1]}, {"sql", "CREATE TABLE t1 (v INTEGER)"}});
    // Every call is sent before any answer is awaited; each count must see exactly the rows its
    // session was sent before it.
    constexpr int kRounds = 150;
    // Indexed by session, then by round, so that each answer can be matched with the call that
    // caused it.
    std::vector<std::future<testing::CommandAnswer>> inserts[2];
    std::vector<std::future<testing::CommandAnswer>> counts[2];
    for (int i = 0; i < kRounds; ++i) {
        for (int s = 0; s < 2; ++s) {
            const std::string table = fmt::format("t{}", s);
            inserts[s].push_back(harness_.send(registry_, "sqlite_execute",
                                               {{"sessionId", ids[s]},
                                                {"sql", "INSERT INTO " + table + " VALUES (?1)"},
                                                {"values", Json::array({i})}}));
            counts[s].push_back(
                harness_.send(registry_, "sqlite_select",
                              {{"sessionId", ids[s]},
                               {"sql", "SELECT count(*) AS n, max(v) AS last FROM " + table}}));
        }
    }
    // Sent behind the 300 calls of the first session, 150 inserts and 150 counts. All of those
    // must still be answered normally, and only the insert sent after the close finds the session
    // gone.
    auto closed = harness_.send(registry_, "sqlite_close", {{"sessionId", ids[0]}});
    auto after_close = harness_.send(registry_, "sqlite_execute",
                                     {{"sessionId", ids[0]}, {"sql", "INSERT INTO t0 VALUES (0)"}});
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < kRounds; ++i) {
            const auto inserted = inserts[s][i].get();
            EXPECT_TRUE(inserted.ok) << inserted.value;
            // Round i inserts the value i as row i + 1. In round 0 the insert reports id 1 and the
            // count sees n = 1, last = 0; in round 149 they are 150, 150 and 149. A count
            // overtaking its insert would see n = i.
            EXPECT_EQ(inserted.value.at("lastInsertId"), i + 1);
            EXPECT_EQ(counts[s][i].get().value, Json::array({{{"last", i}, {"n", i + 1}}}));
        }
    }
    EXPECT_EQ(closed.get().value, Json(nullptr));
    EXPECT_EQ(after_close.get().value, Json("SQLite session " + ids[0] + " not found"));
}

TEST_F(SqliteCommands, AStatementWithoutEndHoldsUpOnlyItsOwnSession) {
    const auto busy =
        ok("sqlite_open", {{"path", "sqlite:busy.db"}}).at("sessionId").get<std::string>();
    // A second session on the same file. The endless query names no table of that file, so the
    // writes made here do not have to wait for it.
    const auto other =
        ok("sqlite_open", {{"path", "sqlite:busy.db"}}).at("sessionId").get<std::string>();
    harness_.set_answer_wait_limit(std::chrono::seconds(30));
    PageEnder ender{harness_};
    auto endless =
        harness_.send(registry_, "sqlite_select", {{"sessionId", busy}, {"sql", kEndless}});
    // Waits its turn behind the endless statement, and is still waiting when the page is replaced
    // below.
    auto behind = harness_.send(registry_, "sqlite_execute",
                                {{"sessionId", busy}, {"sql", "CREATE TABLE late (v)"}});

    // The other session, and opening a third one, answer meanwhile.
    ok("sqlite_execute", {{"sessionId", other}, {"sql", "CREATE TABLE t (v)"}});
    ok("sqlite_execute", {{"sessionId", other}, {"sql", "INSERT INTO t VALUES (7)"}});
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", other}, {"sql", "SELECT v FROM t"}}),
              Json::array({{{"v", 7}}}));
    const auto third =
        ok("sqlite_open", {{"path", "sqlite:third.db"}}).at("sessionId").get<std::string>();
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", third}, {"sql", "SELECT 1 AS one"}}),
              Json::array({{{"one", 1}}}));

    // Both unanswered calls on busy were sent from the page that ends here, so this one step
    // settles the running and the waiting one.
    harness_.replace_page();
    // The text ends at "interrupted". The addition about running longer belongs to the time limit
    // and would show that the wrong thing had stopped the statement.
    EXPECT_EQ(endless.get().value, Json("Failed to select SQLite rows: interrupted"));
    EXPECT_EQ(behind.get().value, Json("Failed to execute SQLite statement: interrupted"));
    // The call queued behind it on the ended page did not run.
    EXPECT_EQ(ok("sqlite_select",
                 {{"sessionId", busy},
                  {"sql", "SELECT count(*) AS n FROM sqlite_schema WHERE name = 'late'"}}),
              Json::array({{{"n", 0}}}));
}

TEST_F(SqliteCommands, ReplacingASessionEndsItsStatement) {
    // Path and key are the same for both opens, and the key is what makes the second replace the
    // first. Other tests open one file twice without it and keep both sessions.
    const Json keyed = {{"path", "sqlite:keyed.db"}, {"staleSessionReplacementKey", "app-db"}};
    const auto first = ok("sqlite_open", keyed).at("sessionId").get<std::string>();
    harness_.set_answer_wait_limit(std::chrono::seconds(30));
    PageEnder ender{harness_};
    auto endless =
        harness_.send(registry_, "sqlite_select", {{"sessionId", first}, {"sql", kEndless}});

    // The same page opens the file again under the key, as the interface does once more.
    const auto second = ok("sqlite_open", keyed).at("sessionId").get<std::string>();
    // Interrupted, or not started at all when the replacement came first.
    const Json ended = endless.get().value;
    EXPECT_TRUE(ended == Json("Failed to select SQLite rows: interrupted") ||
                ended == Json("SQLite session " + first + " not found"))
        << ended;
    // However the endless statement ended, the replaced id must be unknown from now on, while the
    // new one answers.
    EXPECT_EQ(call("sqlite_select", {{"sessionId", first}, {"sql", "SELECT 1"}}).value,
              Json("SQLite session " + first + " not found"));
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", second}, {"sql", "SELECT 1 AS one"}}),
              Json::array({{{"one", 1}}}));
}

TEST_F(SqliteCommands, AConditionalClaimCountsOnlyTheRowItChanged) {
    // Two task runners claim the same dispatches through their own sessions, all at once, as the
    // window does: each row must be won by exactly one of them.
    std::vector<std::string> runners;
    for (int i = 0; i < 2; ++i) {
        runners.push_back(
            ok("sqlite_open", {{"path", "sqlite:claims.db"}}).at("sessionId").get<std::string>());
    }
    ok("sqlite_execute",
       {{"sessionId", runners[0]},
        {"sql", "CREATE TABLE scheduled_job_dispatches (id TEXT PRIMARY KEY, status TEXT NOT NULL, "
                "claimed_at TEXT, attempt_count INTEGER NOT NULL DEFAULT 0, updated_at TEXT)"}});
    constexpr int kRows = 40;
    for (int row = 0; row < kRows; ++row) {
        ok("sqlite_execute", {{"sessionId", runners[0]},
                              {"sql", "INSERT INTO scheduled_job_dispatches (id, status) "
                                      "VALUES (?1, 'pending')"},
                              {"values", Json::array({fmt::format("d{}", row)})}});
    }
    // The condition on status decides the race. The first claim turns the row to running and
    // reports 1 changed row; the second then finds no pending row, succeeds as well and reports 0.
    // $1 is the only parameter and takes the first entry of values.
    const std::string claim =
        "UPDATE scheduled_job_dispatches SET status = 'running', "
        "claimed_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), attempt_count = attempt_count + 1, "
        "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = $1 AND status = 'pending'";
    std::vector<std::future<testing::CommandAnswer>> claims;
    // All 80 claims, 40 rows for two runners, are sent before any answer is read, so the sessions
    // compete for the file.
    for (int row = 0; row < kRows; ++row) {
        for (const auto& runner : runners) {
            claims.push_back(harness_.send(registry_, "sqlite_execute",
                                           {{"sessionId", runner},
                                            {"sql", claim},
                                            {"values", Json::array({fmt::format("d{}", row)})}}));
        }
    }
    for (int row = 0; row < kRows; ++row) {
        int won = 0;
        for (std::size_t runner = 0; runner < runners.size(); ++runner) {
            // The futures lie row by row with the runners side by side: row 3, runner 1 is at 3 *
            // 2 + 1 = 7.
            const auto answer = claims[row * runners.size() + runner].get();
            // Losing a row must not show up as an error, such as a busy database. The loser gets a
            // normal answer with 0 rows.
            ASSERT_TRUE(answer.ok) << answer.value;
            won += answer.value.at("rowsAffected").get<int>();
        }
        // 2 would mean that both runners believe they own the dispatch, 0 that neither does.
        EXPECT_EQ(won, 1) << "d" << row;
    }
    // Checks the table itself beside the reported counts: each claim adds 1 to attempt_count, so
    // 40 rows claimed once add up to 40, and one double claim would give 41.
    EXPECT_EQ(
        ok("sqlite_select", {{"sessionId", runners[1]},
                             {"sql", "SELECT count(*) AS n, sum(attempt_count) AS attempts "
                                     "FROM scheduled_job_dispatches WHERE status = 'running'"}}),
        Json::array({{{"attempts", kRows}, {"n", kRows}}}));
}

TEST_F(SqliteCommands, AnEndedPageInterruptsItsStatementAndStartsNoOther) {
    const auto id =
        ok("sqlite_open", {{"path", "sqlite:endless.db"}}).at("sessionId").get<std::string>();
    ok("sqlite_execute", {{"sessionId", id}, {"sql", "CREATE TABLE t (v)"}});

    // This thread stands for the window's: its loop must run while the statement does.
    GMainContext* loop = g_main_context_new();
    // Pushed before the sends, so that whatever is attached to this thread's default context while
    // sending lands in the loop run below.
    g_main_context_push_thread_default(loop);
    auto endless =
        harness_.send(registry_, "sqlite_select", {{"sessionId", id}, {"sql", kEndless}});
    auto queued = harness_.send(registry_, "sqlite_execute",
                                {{"sessionId", id}, {"sql", "INSERT INTO t VALUES (1)"}});
    // Carries state between the test body and the idle callback. Both run on this thread, so plain
    // flags are enough; the loop below finishes before the referenced future is read.
    struct Probe {
        testing::CommandHarness& harness;
        std::future<testing::CommandAnswer>& endless;
        bool ran = false;
        bool statement_running = false;
    } probe{harness_, endless};
    GSource* idle = g_idle_source_new();
    // The lambda captures nothing, because only then does it convert to the C function pointer
    // GLib takes; its state comes in through data. No destroy function is given, as probe lives on
    // the stack.
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            auto& probe = *static_cast<Probe*>(data);
            probe.ran = true;
            // Waiting zero seconds only asks whether the answer is there. It has to be asked
            // before replace_page, which ends the statement and would make the answer ready.
            probe.statement_running =
                probe.endless.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
            // What the window does when the view commits another document.
            probe.harness.replace_page();
            // One run is enough; a source that stayed attached would replace the page again on
            // each idle turn.
            return G_SOURCE_REMOVE;
        },
        &probe, nullptr);
    g_source_attach(idle, loop);
    // The context holds its own reference after g_source_attach, so the one from creation can be
    // dropped at once.
    g_source_unref(idle);
    while (!probe.ran) {
        // TRUE lets an iteration sleep until a source is ready. It may serve another source first,
        // hence the loop on probe.ran.
        g_main_context_iteration(loop, TRUE);
    }
    g_main_context_pop_thread_default(loop);
    g_main_context_unref(loop);
    // False would mean that the statement had already been answered when the loop got its turn, so
    // the loop would not have run beside it.
    EXPECT_TRUE(probe.statement_running);

    EXPECT_EQ(endless.get().value, Json("Failed to select SQLite rows: interrupted"));
    // The insert never started, yet it gets an answer of its own, so its future does not stay
    // open.
    EXPECT_EQ(queued.get().value, Json("Failed to execute SQLite statement: interrupted"));
    // The session serves the next page, and the call queued on the ended one changed nothing.
    EXPECT_EQ(ok("sqlite_select", {{"sessionId", id}, {"sql", "SELECT count(*) AS n FROM t"}}),
              Json::array({{{"n", 0}}}));
}

// The page's JSON.stringify writes a string cut inside a surrogate pair with an escaped lone
// surrogate; the bridge reads it with U+FFFD in its place and the rest of the call survives.
TEST_F(SqliteCommands, IllFormedStringsFromThePageAreStoredWithTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string grinning = "\xF0\x9F\x98\x80";
    struct Case {
        const char* escaped; // as JSON.stringify writes it
        std::string stored;
    };
    const Case cases[] = {
        {R"(Trip to Lisbon \ud83d)", "Trip to Lisbon " + fffd},
        {R"(\ude00 tail)", fffd + " tail"},
        {R"(\ude00\ud83d reversed)", fffd + fffd + " reversed"},
        {R"(\ud83d\ud83d\ude00)", fffd + grinning},
        {R"(whole \ud83d\ude00)", "whole " + grinning},
    };
    // One insert as the page sends it, the title written into the message's text as it is.
    auto insert_from_page = [this](const std::string& session, std::size_t n, const char* title) {
        // Written as text because a Json value would escape the title's backslashes again. Doubled
        // braces are fmt's way of printing one. The second literal needs the "-" delimiter, since
        // the SQL's closing parenthesis is followed by a quote, which would end a plain raw
        // literal.
        const std::string text =
            fmt::format(R"({{"key":"k","cmd":"sqlite_execute","payload":{{"sessionId":"{}",)"
                        R"-("sql":"INSERT INTO titles VALUES (?1, ?2)","values":[{},"{}"]}}}})-",
                        session, n, title);
        // The "k" must match the key written into the message above.
        auto decoded = platform::shell::decode_bridge_message(text, "k");
        EXPECT_TRUE(decoded) << text << ": " << (decoded ? "" : decoded.error());
        // The decoded command and payload go through the same registry as the other calls.
        // std::get throws if the payload is not the JSON alternative, which fails the test.
        return decoded ? call(decoded->command, std::get<Json>(decoded->payload))
                       : testing::CommandAnswer{};
    };
    auto open = [this] {
        return ok("sqlite_open", {{"path", "sqlite:titles.db"}}).at("sessionId").get<std::string>();
    };

    const auto writer = open();
    ok("sqlite_execute", {{"sessionId", writer}, {"sql", "CREATE TABLE titles (n, title)"}});
    // The case's index is stored as n, so that ORDER BY n can bring the rows back in the order of
    // the table above.
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto answer = insert_from_page(writer, n, cases[n].escaped);
        EXPECT_TRUE(answer.ok) << cases[n].escaped << ": " << answer.value.dump();
    }
    // Closed and opened anew, so the titles are read back from the file by a session that did not
    // write them.
    ok("sqlite_close", {{"sessionId", writer}});

    const auto reader = open();
    const auto rows =
        ok("sqlite_select", {{"sessionId", reader}, {"sql", "SELECT title FROM titles ORDER BY n"}});
    // An ASSERT, because the loop below uses the case's index on rows and must not run past a
    // shorter result.
    ASSERT_EQ(rows.size(), std::size(cases)) << rows.dump();
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        EXPECT_EQ(rows[n].at("title"), Json(cases[n].stored)) << cases[n].escaped;
    }
}

} // namespace
} // namespace tarn::database::sessions
