// A preparation killed with SIGKILL in the middle of a step must leave no half-applied change:
// the test binary starts itself as a child that prepares a database and stops at a chosen row
// write (seen through SQLite's update hook), the parent kills it there and prepares again.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "database/app_db.hpp"
#include "database/migrations/prepare.hpp"
#include "database_fixture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::database {
namespace {

using namespace testing;
using tarn::testing::TempDir;

constexpr const char* database_variable = "TARN_APP_DB_CRASH_DATABASE";
constexpr const char* table_variable = "TARN_APP_DB_CRASH_TABLE";
constexpr const char* row_variable = "TARN_APP_DB_CRASH_ROW";
// Holds the number of the descriptor as text, since the child can learn it only through its
// environment.
constexpr const char* ready_fd_variable = "TARN_APP_DB_CRASH_READY_FD";
constexpr const char* child_test = "AppDbCrashChild.PreparesUntilThePausePoint";
// The child tells on this descriptor that it stands at the pause point.
constexpr int kReadyFd = 3;

// Where the child stops: the n-th row inserted into `table`.
struct PausePoint {
    std::string table;
    // Counted from 1, over the inserts into this table during the whole preparation and not per
    // step.
    long long row = 0;
    int ready_fd = -1;
    long long seen = 0;
};

// SQLite calls this for each inserted row while the statement is still running, so stopping here
// keeps the transaction open. The conditions short-circuit, so only inserts into the chosen table
// are counted: with row = 30, the first 29 return and the 30th stops.
void stop_at_pause_point(void* data, int operation, const char*, const char* table, sqlite3_int64) {
    auto* point = static_cast<PausePoint*>(data);
    if (operation != SQLITE_INSERT || point->table != table || ++point->seen < point->row) {
        return;
    }
    const char ready[] = {'p', '\n'};
    // The newline completes the line "p" that the parent reads. If the write fails, the
    // preparation simply continues and the child ends in its FAIL below.
    if (::write(point->ready_fd, ready, sizeof ready) == sizeof ready) {
        // pause returns after a handled signal, so the loop keeps the child in place until SIGKILL
        // ends it.
        while (true) {
            ::pause();
        }
    }
}

TEST(AppDbCrashChild, PreparesUntilThePausePoint) {
    const char* database = std::getenv(database_variable);
    if (database == nullptr) {
        GTEST_SKIP() << "runs only as the child of the crash tests";
    }
    // start_paused_child sets all four variables together, so the database variable alone decides
    // between skipping and running.
    PausePoint point{std::getenv(table_variable), std::atoll(std::getenv(row_variable)),
                     std::atoi(std::getenv(ready_fd_variable))};
    auto connection = open_database(database);
    // A small page cache makes the open transaction spill its pages into the WAL, so the kill
    // leaves uncommitted frames behind for the next opener to ignore.
    exec(connection, "PRAGMA cache_size = 8");
    // The hook keeps a raw pointer to point. It is declared before the connection and so outlives
    // it.
    sqlite3_update_hook(connection.raw(), &stop_at_pause_point, &point);
    auto result = migrations::prepare_app_database_with_options(connection, {});
    // Reached only when the hook did not stop the child, either because the preparation finished
    // with fewer matching inserts or because it failed. The message tells the two apart.
    FAIL() << "the pause point was never reached: " << (result ? "prepared" : result.error());
}

// Starts the child and waits until it stands at the pause point; none when it ended without
// getting there.
std::optional<tarn::testing::ChildProcess>
start_paused_child(const std::filesystem::path& database, const std::string& table, long long row) {
    // insert_or_assign replaces values that the parent itself may have inherited under these
    // names.
    auto environment = tarn::testing::current_environment();
    environment.insert_or_assign(database_variable, database.string());
    environment.insert_or_assign(table_variable, table);
    environment.insert_or_assign(row_variable, std::to_string(row));
    environment.insert_or_assign(ready_fd_variable, std::to_string(kReadyFd));
    auto child = tarn::testing::ChildProcess::spawn(
        {.argv = {"/proc/self/exe", std::string("--gtest_filter=") + child_test},
         .environment = std::move(environment),
         .log_file = std::nullopt,
         .captured_output = kReadyFd});
    // Only descriptor 3 is captured, so the test framework's output on stdout cannot come before
    // the "p". A timeout, a closed descriptor or another text all count as not having reached the
    // pause point.
    if (!child || child->read_line(std::chrono::seconds(120)) != "p") {
        return std::nullopt;
    }
    return std::move(*child);
}

// A child killed by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
// Checking it proves that the kill ended the child and that it had not finished by itself.
void kill_child(tarn::testing::ChildProcess& child) {
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    EXPECT_EQ(child.wait_for_exit(std::chrono::seconds(60)), 128 + SIGKILL);
}

// The 2000 generated jobs join the three of the version-68 file, which gives the 2003 the test
// expects. The size lets the kill land in the middle of the copy, at row 1000.
void create_large_version_68_database(const std::filesystem::path& file) {
    create_version_68_database(file);
    auto connection = open_database(file);
    exec(connection,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
         "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, payload_json) "
         "SELECT 'bulk-' || i, 'Bulk ' || i, 'prompt', 'manual', json_object('n', i) FROM n");
}

// Each case kills a child at its pause point, checks that the file stands at the last completed
// step, then prepares again and compares the outcome with an undisturbed fresh install.
TEST(AppDbCrash, KilledPreparationLeavesNoHalfAppliedStepAndResumes) {
    struct Case {
        const char* name;
        void (*create)(const std::filesystem::path&);
        const char* pause_table;
        long long pause_row;
        // What the file holds after the kill.
        std::int64_t version_after_kill;
        std::vector<Row> objects_after_kill;
        // -1 means that the job table must not exist at that point, so its rows are not counted.
        std::int64_t jobs_after_kill;
        // What the next preparation does.
        AppDbPrepareResult next;
    };
    // The list includes the temporary name used by the job table rebuild, so a leftover of it
    // would show up as an extra row. The order is fixed because the rows are compared as a list.
    const char* objects_query =
        "SELECT name FROM sqlite_schema WHERE name IN ('_migrations', 'scheduled_jobs', "
        "'scheduled_jobs_extension_triggers', 'extension_trigger_subscriptions', "
        "'mission_control_state', 'playbooks') ORDER BY name";
    // The pause rows follow from the order in which versions are recorded. From version 68 the
    // fourth row is 72, after 69, 70 and 71. In a fresh install without 27 and 51, row 74 is
    // version 76: 26 rows up to 26, 23 from 28 to 50, and 25 from 52 to 76. The interrupted step's
    // own row must vanish with it, so these cases expect 71 and 75.
    const std::vector<Case> cases = {
        {"fresh install, among the baseline version rows",
         [](const auto&) {},
         "_migrations",
         30,
         0,
         {{"_migrations"}},
         -1,
         AppDbPrepareResult{78, false, true, fresh_install_versions()}},
        {"job table rebuild, half its rows copied",
         &create_large_version_68_database,
         "scheduled_jobs_extension_triggers",
         1000,
         68,
         {{"_migrations"}, {"playbooks"}, {"scheduled_jobs"}},
         2003,
         AppDbPrepareResult{78, false, false, version_range(69, 78)}},
        {"migration 72, its version row written",
         &create_version_68_database,
         "_migrations",
         4,
         71,
         {{"_migrations"}, {"extension_trigger_subscriptions"}, {"playbooks"}, {"scheduled_jobs"}},
         3,
         AppDbPrepareResult{78, false, false, version_range(72, 78)}},
        {"fresh install, migration 76 (search_lens_enabled) with its version row written",
         [](const auto&) {},
         "_migrations",
         74,
         75,
         {{"_migrations"},
          {"extension_trigger_subscriptions"},
          {"mission_control_state"},
          {"playbooks"},
          {"scheduled_jobs"}},
         0,
         AppDbPrepareResult{78, false, false, version_range(76, 78)}},
    };

    TempDir reference_dir("app-db");
    ASSERT_TRUE(
        app_db_prepare(reference_dir / "fresh.db", false, sync::capture::rebuild_sync_capture));
    auto reference = open_database(reference_dir / "fresh.db");
    const auto fresh_schema = schema_entries(reference);

    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TempDir dir("app-db");
        const auto file = dir / "vesk-tarn.db";
        item.create(file);

        auto child = start_paused_child(file, item.pause_table, item.pause_row);
        ASSERT_TRUE(child) << "the child ended before its pause point";
        kill_child(*child);

        {
            // The first opening after the kill makes SQLite recover the WAL, which drops the
            // frames of the unfinished transaction. The block closes this connection before the
            // next preparation starts.
            auto connection = open_database(file);
            EXPECT_EQ(query_rows(connection, "PRAGMA integrity_check"), (std::vector<Row>{{"ok"}}));
            // MAX over an empty table is NULL, so COALESCE turns the interrupted baseline into
            // version 0.
            EXPECT_EQ(query_int(connection, "SELECT COALESCE(MAX(version), 0) FROM _migrations"),
                      item.version_after_kill);
            EXPECT_EQ(query_rows(connection, objects_query), item.objects_after_kill);
            if (item.jobs_after_kill >= 0) {
                EXPECT_EQ(query_int(connection, "SELECT count(*) FROM scheduled_jobs"),
                          item.jobs_after_kill);
                // Looks into the table's own definition: it names the extension trigger kind from
                // version 69 on. A kill that leaves version 68 must find the old definition, one
                // that leaves 71 or 75 the new one.
                EXPECT_EQ(query_int(connection,
                                    "SELECT count(*) FROM sqlite_schema WHERE "
                                    "name = 'scheduled_jobs' AND sql LIKE '%extension.trigger%'"),
                          item.version_after_kill >= 69 ? 1 : 0);
            }
        }

        auto next = app_db_prepare(file, false, sync::capture::rebuild_sync_capture);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(*next, item.next);
        auto connection = open_database(file);
        EXPECT_EQ(schema_entries(connection), fresh_schema);
        EXPECT_TRUE(query_rows(connection, "PRAGMA foreign_key_check").empty());
        // The resumed steps must neither lose nor double jobs: the 2003 rows left by the
        // interrupted copy are still 2003 after the finished one.
        if (item.jobs_after_kill >= 0) {
            EXPECT_EQ(query_int(connection, "SELECT count(*) FROM scheduled_jobs"),
                      item.jobs_after_kill);
        }
    }
}

}  // namespace
} // namespace tarn::database
