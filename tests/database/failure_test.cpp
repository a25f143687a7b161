/*
 * Makes preparations fail at chosen points and checks what they leave in the file. One group uses
 * SQLite's authorizer to refuse a single object, which fails a step in the middle; two of those
 * tests then lift the refusal and prepare again on the same connection. Another test records a
 * version twice, and the last one runs app_db_prepare on files that are no database, cannot be
 * opened or have a damaged page.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/app_db.hpp"
#include "database/migrations/prepare.hpp"
#include "database/migrations/steps.hpp"
#include "database_fixture.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::database {
namespace {

using namespace testing;
using tarn::testing::read_file;
using tarn::testing::TempDir;
using tarn::testing::write_file;

// Refuses, through SQLite's authorizer, the creation of one named object on a connection.
class RefuseCreation {
public:
    RefuseCreation(Connection& connection, int action, std::string name)
        : connection_(connection), action_(action), name_(std::move(name)) {
        // The authorizer is asked while a statement is compiled, so the refused CREATE fails
        // before it runs. SQLite keeps the raw pointer to this object, which must therefore stay
        // at its address until the destructor removes the authorizer.
        sqlite3_set_authorizer(connection_.raw(), &RefuseCreation::decide, this);
    }
    // Removing the authorizer ends the refusal, so a retry on the same connection can succeed. The
    // connection has to outlive this object.
    ~RefuseCreation() { sqlite3_set_authorizer(connection_.raw(), nullptr, nullptr); }

private:
    static int decide(void* self, int action, const char* name, const char*, const char*,
                      const char*) {
        const auto* refuse = static_cast<RefuseCreation*>(self);
        // SQLite passes null names for some actions, so the null test must come before the
        // comparison. For the create actions used here the first argument is the name of the new
        // object.
        const bool refused = action == refuse->action_ && name != nullptr && name == refuse->name_;
        return refused ? SQLITE_DENY : SQLITE_OK;
    }

    Connection& connection_;
    int action_;
    std::string name_;
};

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> versions;
    for (std::int64_t version = first; version <= last; ++version) {
        versions.push_back(version);
    }
    return versions;
}

// The refused index belongs to migration 73. Steps 69 to 72 have been committed by then and must
// survive, while 73 has to disappear completely.
TEST(AppDbPrepareFailure, FailedMigrationRollsBackAloneAndIsRetriedNextTime) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    create_version_68_database(file);
    auto connection = open_database(file);
    {
        RefuseCreation refuse(connection, SQLITE_CREATE_INDEX,
                              "idx_chat_search_docs_message_created");
        auto failed = migrations::prepare_app_database_with_options(connection, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Failed to execute app database statement: not authorized");
    }
    EXPECT_EQ(recorded_versions(connection).back(), 72);
    EXPECT_EQ(query_int(connection, "SELECT count(*) FROM sqlite_schema "
                                    "WHERE name LIKE 'chat_search%'"),
              0);
    // The query itself would throw if the table were missing, so it also shows that the work of
    // migration 72 is still there.
    EXPECT_EQ(query_int(connection, "SELECT count(*) FROM mission_control_state"), 0);

    // The refusal ended with the block above. The retry must start at 73 and must not repeat 69 to
    // 72.
    auto retried = migrations::prepare_app_database_with_options(connection, {});
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(*retried, (AppDbPrepareResult{78, false, false, range(73, 78)}));
}

TEST(AppDbPrepareFailure, FailedFreshInstallLeavesOnlyAnEmptyVersionTable) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    auto connection = open_database(file);
    {
        RefuseCreation refuse(connection, SQLITE_CREATE_TABLE, "playbooks");
        auto failed = migrations::prepare_app_database_with_options(connection, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Failed to execute app database statement: not authorized");
    }
    // Reads the whole schema without a filter, so one leftover table or index of the failed
    // install would break the comparison. The version table stays because it is created apart from
    // the install's transaction; being empty, it still leads to a fresh install next time.
    EXPECT_EQ(query_rows(connection, "SELECT name FROM sqlite_schema"),
              (std::vector<Row>{{"_migrations"}}));
    EXPECT_TRUE(recorded_versions(connection).empty());

    auto retried = migrations::prepare_app_database_with_options(connection, {});
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_TRUE(retried->fresh_baseline_applied);
    EXPECT_EQ(retried->current_version, 78);
}

TEST(AppDbPrepareFailure, ForeignKeysAreBackOnAfterAFailedRebuild) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    create_version_68_database(file);
    auto connection = open_database(file);
    {
        RefuseCreation refuse(connection, SQLITE_CREATE_TABLE, "extension_trigger_dedupe");
        ASSERT_FALSE(migrations::prepare_app_database_with_options(connection, {}));
    }
    EXPECT_EQ(query_int(connection, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(recorded_versions(connection).back(), 68);
    // The rolled-back rebuild left the old job table and its rows in place.
    EXPECT_EQ(query_int(connection, "SELECT count(*) FROM scheduled_jobs"), 3);
    // The rebuild's intermediate table must be gone too, or the next attempt would meet it.
    EXPECT_EQ(query_int(connection, "SELECT count(*) FROM sqlite_schema "
                                    "WHERE name = 'scheduled_jobs_extension_triggers'"),
              0);
}

TEST(AppDbPrepareFailure, RecordingAKnownVersionKeepsItsRow) {
    TempDir dir("app-db");
    auto connection = open_database(dir / "vesk-tarn.db");
    ASSERT_TRUE(migrations::ensure_migrations_table(connection));
    // The marker is no timestamp, so a second recording of version 70 that replaced the row would
    // be noticed.
    exec(connection, "INSERT INTO _migrations VALUES (70, 'first time')");

    ASSERT_TRUE(migrations::record_migration_version(connection, 70));
    ASSERT_TRUE(migrations::record_migration_version(connection, 71));

    // The comparison gives 1 for the kept marker and 0 for the new row of version 71.
    EXPECT_EQ(query_rows(connection, "SELECT version, applied_at = 'first time' FROM _migrations"),
              (std::vector<Row>{{"70", "1"}, {"71", "0"}}));
    // Only the row of version 71 has the form of a date followed by T and ending in Z; the marker
    // does not match, hence 1.
    EXPECT_EQ(query_int(connection, "SELECT count(*) FROM _migrations WHERE applied_at "
                                    "GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T*Z'"),
              1);
}

TEST(AppDbPrepareFailure, BadFilesAnswerTheErrorAndStayUntouched) {
    struct Case {
        const char* name;
        // Creates the file at the path and answers the expected start of the error.
        std::function<std::string(const std::filesystem::path&)> create;
        // SQLite's own wording, looked for anywhere in the message, while the prefix from create
        // must stand at its start.
        std::string error_contains;
    };
    const std::vector<Case> cases = {
        {"text file",
         [](const auto& file) {
             // Large enough to hold a database header, but filled with text that is none, so the
             // opening itself fails.
             write_file(file, std::string(8192, 'x'));
             return "Failed to open sqlite database " + file.string() + ": ";
         },
         "file is not a database"},
        {"directory",
         [](const auto& file) {
             std::filesystem::create_directory(file);
             return "Failed to open sqlite database " + file.string() + ": ";
         },
         "unable to open database file"},
        {"damaged job table",
         [](const auto& file) {
             create_version_68_database(file);
             std::int64_t page = 0;
             std::int64_t page_size = 0;
             {
                 // The block closes the connection before the raw bytes are read. Closing the last
                 // connection moves the WAL content into the main file, so read_file sees the
                 // complete database.
                 auto connection = open_database(file);
                 page = query_int(connection, "SELECT rootpage FROM sqlite_schema "
                                              "WHERE name = 'scheduled_jobs'");
                 page_size = query_int(connection, "PRAGMA page_size");
             }
             std::string bytes = read_file(file);
             // Pages are numbered from 1, so page 5 of 4096 bytes starts at byte 16384. Exactly
             // one page is overwritten and the length stays the same. The header page is intact,
             // so the file still opens and the error comes from a statement, as the prefix says.
             bytes.replace(static_cast<std::size_t>((page - 1) * page_size),
                           static_cast<std::size_t>(page_size), static_cast<std::size_t>(page_size),
                           '\xA5');
             write_file(file, bytes);
             return std::string("Failed to execute app database statement: ");
         },
         "malformed"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TempDir dir("app-db");
        const auto file = dir / "vesk-tarn.db";
        const std::string prefix = item.create(file);
        // A directory has no bytes to compare, so it gets an empty string and is left out of the
        // check at the end.
        const std::string before =
            std::filesystem::is_regular_file(file) ? read_file(file) : std::string();

        auto result = app_db_prepare(file, false, sync::capture::rebuild_sync_capture);

        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
        EXPECT_NE(result.error().find(item.error_contains), std::string::npos) << result.error();
        if (std::filesystem::is_regular_file(file)) {
            // A failed preparation must leave the file byte for byte as it was, the damaged one
            // included.
            EXPECT_EQ(read_file(file), before);
        }
    }
}

}  // namespace
} // namespace tarn::database
