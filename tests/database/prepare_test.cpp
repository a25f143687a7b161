/*
 * Runs app_db_prepare on real database files and compares its result, the recorded versions and
 * the schema it leaves. The file tests build a starting file in a temporary directory, let the
 * set-up connection go out of scope, prepare the file and open it again to look inside. Starting
 * points are new files, files at versions 68 to 78, older files that need the legacy chain, and a
 * file newer than the app. Results are compared whole, in the order current version, legacy chain
 * required, fresh baseline applied, applied migrations.
 */
#include "database/app_db.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/migrations/steps.hpp"
#include "database_fixture.hpp"
#include "platform/json/json.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::database {
namespace {

using namespace testing;
using tarn::testing::read_file;
using tarn::testing::TempDir;
using tarn::testing::write_file;

// Entry by entry, so a difference names the object instead of printing both schemas whole.
void expect_same_rows(const std::vector<Row>& actual, const std::vector<Row>& expected) {
    // A size difference is reported but does not stop the loop, which runs to the shorter length.
    // The first differing entry is therefore still named and neither vector is read past its end.
    EXPECT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
    }
}

// For calls that must succeed. A failure is recorded with its error text and a default result is
// returned, so the caller's own comparison goes on without reading a missing value.
AppDbPrepareResult prepare_or_fail(const std::filesystem::path& file, bool allow_newer = false) {
    auto result = app_db_prepare(file, allow_newer, sync::capture::rebuild_sync_capture);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(AppDbPrepareResult{});
}

// A file still counts as new when it holds an empty _migrations table or just a table named
// sqlitex. The older-files test below shows the other side: a trigger on that same table is enough
// to ask for the legacy chain.
TEST(AppDbPrepare, NewFilesGetTheWholeSchemaAtVersion78) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> create;
    };
    const std::vector<Case> cases = {
        {"missing file", [](const auto&) {}},
        {"empty file", [](const auto& file) { write_file(file, ""); }},
        {"only an empty _migrations",
         [](const auto& file) {
             auto connection = open_database(file);
             // ASSERT_TRUE returns from this lambda only, so the test body goes on after a failure
             // here.
             ASSERT_TRUE(migrations::ensure_migrations_table(connection));
         }},
        {"only a table whose name looks like SQLite's own",
         [](const auto& file) {
             auto connection = open_database(file);
             exec(connection, "CREATE TABLE sqlitex (value TEXT)");
         }},
    };
    for (const auto& item : cases) {
        // Adds the case name to each failure below, including those raised inside helpers.
        SCOPED_TRACE(item.name);
        TempDir dir("app-db");
        const auto file = dir / "vesk-tarn.db";
        item.create(file);

        const auto result = prepare_or_fail(file);

        // A fresh install reports all the versions it records as applied, and not just the ones
        // above a baseline.
        EXPECT_EQ(result, (AppDbPrepareResult{78, false, true, fresh_install_versions()}));
        auto connection = open_database(file);
        EXPECT_EQ(recorded_versions(connection), fresh_install_versions());
        const auto tables = object_names(connection, "table");
        // Looks for chosen tables instead of comparing the full list, because the last case brings
        // a table of its own.
        for (const char* table :
             {"conversations", "scheduled_jobs", "memory_pack_fts", "chat_search_docs",
              "chat_search_fts", "chat_search_trigram", "message_attachments",
              "mission_control_state", "extension_trigger_dedupe"}) {
            EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
        }
        // The schema's own objects; the sync capture set-up adds its index and triggers.
        EXPECT_EQ(query_int(connection, "SELECT count(*) FROM sqlite_schema "
                                        "WHERE type = 'index' AND sql IS NOT NULL "
                                        "AND tbl_name NOT LIKE 'sync_%'"),
                  71);
        EXPECT_EQ(query_int(connection, "SELECT count(*) FROM sqlite_schema WHERE type = "
                                        "'trigger' AND name NOT LIKE 'sync_capture_%'"),
                  10);
        // WAL mode is kept in the database file, so a connection opened after the preparation
        // reports it as well.
        EXPECT_EQ(query_rows(connection, "PRAGMA journal_mode"), (std::vector<Row>{{"wal"}}));
    }
}

TEST(AppDbPrepare, ResultIsWrittenWithItsKeysInOrder) {
    // The two flags differ, so writing them under each other's keys would change the text.
    const AppDbPrepareResult result{70, false, true, {69, 70}};
    EXPECT_EQ(to_json_text(json::write(result)),
              R"({"currentVersion":70,"legacyMigrationsRequired":false,)"
              R"("freshBaselineApplied":true,"appliedMigrations":[69,70]})");
}

// The fresh schema and the migration chain are two descriptions of one result. A change made to
// just one of them fails here, so a new migration needs its counterpart in the fresh install.
TEST(AppDbPrepare, FreshInstallEqualsAFileMigratedFromVersion68) {
    TempDir dir("app-db");
    const auto fresh_file = dir / "fresh.db";
    const auto upgraded_file = dir / "upgraded.db";
    prepare_or_fail(fresh_file);
    create_version_68_database(upgraded_file);

    // Starting at 68, the ten versions 69 to 78 are applied and the fresh baseline is not.
    EXPECT_EQ(prepare_or_fail(upgraded_file),
              (AppDbPrepareResult{78, false, false, version_range(69, 78)}));

    auto fresh = open_database(fresh_file);
    auto upgraded = open_database(upgraded_file);
    expect_same_rows(schema_entries(upgraded), schema_entries(fresh));
    expect_same_rows(column_layout(upgraded), column_layout(fresh));
    EXPECT_TRUE(query_rows(upgraded, "PRAGMA foreign_key_check").empty());
    EXPECT_EQ(query_rows(upgraded, "PRAGMA integrity_check"), (std::vector<Row>{{"ok"}}));
}

// Comparing applied_at as well as the version shows that the recorded rows were left alone and not
// deleted and written again with a new time.
TEST(AppDbPrepare, PreparingAgainChangesNothing) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    prepare_or_fail(file);
    std::vector<Row> schema_before;
    std::vector<Row> versions_before;
    {
        auto connection = open_database(file);
        schema_before = schema_entries(connection);
        versions_before = query_rows(connection, "SELECT version, applied_at FROM _migrations");
    }

    EXPECT_EQ(prepare_or_fail(file), (AppDbPrepareResult{78, false, false, {}}));
    EXPECT_EQ(prepare_or_fail(file), (AppDbPrepareResult{78, false, false, {}}));

    auto connection = open_database(file);
    EXPECT_EQ(schema_entries(connection), schema_before);
    EXPECT_EQ(query_rows(connection, "SELECT version, applied_at FROM _migrations"),
              versions_before);
}

// Each start is reached by building a version 68 file and migrating it part of the way. From 74,
// for example, the preparation must report 75 to 78, and from 78 an empty list.
TEST(AppDbPrepare, UpgradesApplyOnlyTheMissingMigrations) {
    struct Case {
        std::int64_t start;
        std::vector<std::int64_t> applied;
    };
    for (const auto& item : std::vector<Case>{{68, version_range(69, 78)},
                                              {70, version_range(71, 78)},
                                              {74, version_range(75, 78)},
                                              {77, {78}},
                                              {78, {}}}) {
        SCOPED_TRACE(item.start);
        TempDir dir("app-db");
        const auto file = dir / "vesk-tarn.db";
        create_version_68_database(file);
        {
            auto connection = open_database(file);
            migrate_up_to(connection, item.start);
        }

        EXPECT_EQ(prepare_or_fail(file), (AppDbPrepareResult{78, false, false, item.applied}));
        auto connection = open_database(file);
        const auto versions = recorded_versions(connection);
        // Versions 69 to 78 are ten entries, so the last ten are taken and whatever a file records
        // below 69 does not matter. This needs the list in ascending order with at least ten
        // entries.
        EXPECT_EQ(std::vector<std::int64_t>(versions.end() - 10, versions.end()),
                  version_range(69, 78));
    }
}

// Reads jobs and their linked rows before the upgrade and again after it, then checks that the
// rebuilt table still behaves and that the flag columns hold the expected values for old rows.
TEST(AppDbPrepare, MigrationsKeepExistingRowsAndFillNewColumns) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    create_version_68_database(file);
    std::vector<Row> jobs_before;
    std::vector<Row> references_before;
    // SELECT * also fixes the number and order of columns, so a migration that adds a column to
    // scheduled_jobs has to change this comparison.
    const char* jobs_query = "SELECT * FROM scheduled_jobs ORDER BY id";
    // These are inner joins, so a dispatch that lost its job or an attempt that lost its dispatch
    // drops out of the result and the comparison fails.
    const char* references_query =
        "SELECT d.id, d.job_id, p.id, p.job_id, a.id FROM scheduled_job_destinations d "
        "JOIN scheduled_job_dispatches p ON p.job_id = d.job_id "
        "JOIN scheduled_job_delivery_attempts a ON a.dispatch_id = p.id";
    {
        auto connection = open_database(file);
        jobs_before = query_rows(connection, jobs_query);
        references_before = query_rows(connection, references_query);
    }

    prepare_or_fail(file);

    auto connection = open_database(file);
    // Without this count, two empty results would compare as equal and prove nothing.
    EXPECT_EQ(jobs_before.size(), 3u);
    EXPECT_EQ(query_rows(connection, jobs_query), jobs_before);
    EXPECT_EQ(query_rows(connection, references_query), references_before);
    // The rebuilt job table admits extension triggers and still cascades to its dependants.
    exec(connection, "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind) "
                     "VALUES ('job-ext', 'On event', 'prompt', 'extension.trigger')");
    // An attempt names a dispatch and the dispatch names the job, so a count of 0 shows the delete
    // passing through both levels. SQLite does this only while foreign keys are switched on for
    // the connection.
    exec(connection, "DELETE FROM scheduled_jobs WHERE id = 'job-cron'");
    EXPECT_EQ(query_int(connection, "SELECT count(*) FROM scheduled_job_delivery_attempts"), 0);

    // Conversations come out with the search lens on and the bots below with it off. The
    // protection flags differ from row to row, so one value written to all of them would fail.
    EXPECT_EQ(query_rows(connection, "SELECT id, data_protection_enabled, "
                                     "data_protection_tool_outputs_enabled, search_lens_enabled "
                                     "FROM conversations ORDER BY id"),
              (std::vector<Row>{{"c-1", "1", "1", "1"},
                                {"c-2", "1", "0", "1"},
                                {"c-3", "0", "0", "1"},
                                {"c-4", "0", "0", "1"}}));
    EXPECT_EQ(query_rows(connection, "SELECT auto_connect_enabled FROM channels"),
              (std::vector<Row>{{"1"}}));
    EXPECT_EQ(query_rows(connection, "SELECT search_lens_enabled FROM bots ORDER BY id"),
              (std::vector<Row>{{"0"}, {"0"}}));
    // Messages written before chat search existed are not indexed.
    EXPECT_EQ(query_int(connection, "SELECT count(*) FROM chat_search_docs"), 0);
}

// For these files the legacy flag is set, nothing is applied and the version is the highest one
// recorded, or 0 without any: rows 66 and 67 give 67. The last case shows that a recorded version
// alone makes a file old, even with no other objects in it.
TEST(AppDbPrepare, OlderFilesAskForTheLegacyChainAndStayAsTheyAre) {
    struct Case {
        const char* name;
        const char* setup;
        std::int64_t version;
    };
    const std::vector<Case> cases = {
        {"a table without versions", "CREATE TABLE notes (body TEXT)", 0},
        {"a view without versions", "CREATE VIEW answer AS SELECT 42", 0},
        {"a trigger without versions",
         "CREATE TABLE sqlitex (a); "
         "CREATE TRIGGER on_insert AFTER INSERT ON sqlitex BEGIN SELECT 1; END",
         0},
        {"version 67",
         "CREATE TABLE _migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL); "
         "INSERT INTO _migrations VALUES (66, 'then'), (67, 'then'); "
         "CREATE TABLE conversations (id TEXT PRIMARY KEY)",
         67},
        {"version 1 without objects",
         "CREATE TABLE _migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL); "
         "INSERT INTO _migrations VALUES (1, 'then')",
         1},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TempDir dir("app-db");
        const auto file = dir / "vesk-tarn.db";
        std::vector<Row> schema_before;
        {
            auto connection = open_database(file);
            exec(connection, item.setup);
            schema_before = schema_entries(connection);
        }

        EXPECT_EQ(prepare_or_fail(file), (AppDbPrepareResult{item.version, true, false, {}}));

        auto connection = open_database(file);
        auto schema_after = schema_entries(connection);
        // The preparation may add _migrations to a file that had none, so that table is taken out
        // of both lists by its name in row[1]. The count below then checks that exactly one exists
        // afterwards.
        std::erase_if(schema_after, [](const Row& row) { return row[1] == "_migrations"; });
        std::erase_if(schema_before, [](const Row& row) { return row[1] == "_migrations"; });
        EXPECT_EQ(schema_after, schema_before);
        EXPECT_EQ(query_int(connection, "SELECT count(*) FROM sqlite_schema "
                                        "WHERE name = '_migrations'"),
                  1);
    }
}

TEST(AppDbPrepare, NewerFilesAreRefusedUnlessAllowedAndNeverChanged) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    prepare_or_fail(file);
    {
        auto connection = open_database(file);
        // One version above the highest known one is enough to make the file newer than the app.
        exec(connection, "INSERT INTO _migrations (version) VALUES (79)");
    }
    // Read after the connection has gone out of scope: in WAL mode the new row may sit in a
    // separate file until the last connection closes and SQLite copies it back.
    const std::string bytes_before = read_file(file);

    // Called directly because prepare_or_fail would record the expected refusal as a test failure.
    auto refused = app_db_prepare(file, false, sync::capture::rebuild_sync_capture);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Database migration version 79 is newer than this app supports (78)");
    EXPECT_EQ(read_file(file), bytes_before);

    // When newer files are allowed, the recorded version 79 is reported as it is, with no
    // migration applied.
    EXPECT_EQ(prepare_or_fail(file, true), (AppDbPrepareResult{79, false, false, {}}));
    EXPECT_EQ(read_file(file), bytes_before);
}

} // namespace
} // namespace tarn::database
