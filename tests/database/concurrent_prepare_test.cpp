// Preparations of one file that overlap: threads of one process, and processes that chose the
// same step while another held the write lock. Every step is applied once and every call
// succeeds.

#include <unistd.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/app_db.hpp"
#include "database/migrations/prepare.hpp"
#include "database/migrations/steps.hpp"
#include "database_fixture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::database {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using tarn::testing::ChildProcess;
using tarn::testing::TempDir;

// Carries the database path to the child. In a normal run of the suite it is unset, and the child
// test skips itself.
constexpr const char* database_variable = "TARN_APP_DB_CONCURRENT_DATABASE";
// Passed as the test filter, so it must match the suite and test name of the child below.
// Otherwise the child runs no test and the parent never sees the line it waits for.
constexpr const char* child_test = "AppDbConcurrentChild.PreparesOnceTheWriteLockIsFree";
constexpr const char* waiting_line = "waiting for the write lock";
constexpr const char* applied_prefix = "applied:";

// Tells the parent that the preparation stands at a lock, then waits for it as a busy timeout
// of about 20 seconds would.
int announce_and_wait(void*, int attempts) {
    // SQLite passes the number of earlier calls for the same lock, so 0 marks the start of a wait.
    // A child that waits again later prints the line again. The flush by std::endl matters because
    // stdout is captured and the text could otherwise stay in the buffer while the parent waits
    // for it.
    if (attempts == 0) {
        std::cout << waiting_line << std::endl;
    }
    std::this_thread::sleep_for(5ms);
    // 4000 waits of 5 ms make the 20 seconds. Returning 0 then lets SQLite give up with a busy
    // error.
    return attempts < 4000 ? 1 : 0;
}

TEST(AppDbConcurrentChild, PreparesOnceTheWriteLockIsFree) {
    const char* database = std::getenv(database_variable);
    if (database == nullptr) {
        GTEST_SKIP() << "runs only as a child of the concurrent preparation tests";
    }
    auto connection = open_database(database);
    // A connection has one busy handler, so this replaces the 10 second timeout set by
    // open_database. The preparation gets this open connection, which keeps the handler in force.
    sqlite3_busy_handler(connection.raw(), &announce_and_wait, nullptr);
    auto result = migrations::prepare_app_database_with_options(connection, {});
    ASSERT_TRUE(result) << result.error();
    std::cout << applied_prefix;
    // Versions 69 and 70 print as "applied: 69 70". A child that found nothing left to do prints
    // the bare prefix, which applied_versions reads as an empty list.
    for (std::int64_t version : result->applied_migrations) {
        std::cout << ' ' << version;
    }
    std::cout << std::endl;
}

// Runs this same test binary again with a filter for the child test, and captures its stdout so
// that the parent can follow its progress.
ChildProcess start_child(const std::filesystem::path& database) {
    auto environment = tarn::testing::current_environment();
    environment[database_variable] = database.string();
    auto child = ChildProcess::spawn({
        .argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                 std::string("--gtest_filter=") + child_test},
        .environment = std::move(environment),
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
    });
    if (!child) {
        throw std::runtime_error(child.error());
    }
    return std::move(*child);
}

// The first line of the child's output that starts with `prefix`; the test framework's own
// lines come in between, and are shown when that line never comes.
std::string line_starting_with(ChildProcess& child, std::string_view prefix) {
    // Collects the lines passed over, so the exception can show them. The 60 second limit applies
    // to one line, not to the whole search.
    std::string skipped;
    while (true) {
        auto line = child.read_line(60s);
        if (!line) {
            throw std::runtime_error("the child's output ended (" + line.error() + ") before \"" +
                                     std::string(prefix) + "\":\n" + skipped);
        }
        if (line->starts_with(prefix)) {
            return *line;
        }
        skipped += *line + "\n";
    }
}

std::vector<std::int64_t> applied_versions(const std::string& line) {
    // The caller passes a line that starts with the prefix, so cutting its length is in range:
    // "applied: 69 70" leaves " 69 70", and the extraction skips the spaces.
    std::istringstream numbers(line.substr(std::string_view(applied_prefix).size()));
    std::vector<std::int64_t> versions;
    // The loop ends when no further number can be read, which is at once for a bare prefix.
    for (std::int64_t version = 0; numbers >> version;) {
        versions.push_back(version);
    }
    return versions;
}

// Prepares a reference file with the same sync capture callback as the tests, so its schema can be
// compared only with files that went through app_db_prepare as well.
std::vector<Row> fresh_schema() {
    TempDir dir("app-db");
    auto result = app_db_prepare(dir / "reference.db", false, sync::capture::rebuild_sync_capture);
    EXPECT_TRUE(result) << result.error();
    auto connection = open_database(dir / "reference.db");
    return schema_entries(connection);
}

TEST(AppDbConcurrentPrepare, ThreadsPreparingOneFileRunOneAfterTheOther) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    constexpr int thread_count = 4;
    // Sized before the threads start and not resized afterwards, so the references they hold stay
    // valid. Each thread writes its own element, so no lock is needed.
    std::vector<Result<AppDbPrepareResult>> results(thread_count);
    {
        // The enclosing block joins the threads: jthread joins in its destructor, so the results
        // are complete before the loop below reads them.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&result, &file] {
                result = app_db_prepare(file, false, sync::capture::rebuild_sync_capture);
            });
        }
    }
    int fresh = 0;
    for (const auto& result : results) {
        ASSERT_TRUE(result) << result.error();
        // The thread that installs the baseline reports all fresh versions. The others must find
        // version 78 and report an empty list, so the sum of fresh results has to be exactly one.
        if (result->fresh_baseline_applied) {
            ++fresh;
            EXPECT_EQ(*result, (AppDbPrepareResult{78, false, true, fresh_install_versions()}));
        } else {
            EXPECT_EQ(*result, (AppDbPrepareResult{78, false, false, {}}));
        }
    }
    EXPECT_EQ(fresh, 1);
    auto connection = open_database(file);
    EXPECT_EQ(schema_entries(connection), fresh_schema());
    EXPECT_EQ(recorded_versions(connection), fresh_install_versions());
}

// The parent holds the write lock until both children have planned their steps, then lets go. The
// work may be split between them in any way, so the test checks their combined output and not who
// did what.
TEST(AppDbConcurrentPrepare, ProcessesThatChoseTheSameStepsApplyEachOnce) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> create;
        // What the two children applied together, ascending.
        std::vector<std::int64_t> applied;
    };
    const std::vector<Case> cases = {
        {"empty file: both choose the fresh install",
         [](const std::filesystem::path& file) {
             // With the version table already there, the children can read an empty version list
             // while the parent holds the lock.
             auto connection = open_database(file);
             ASSERT_TRUE(migrations::ensure_migrations_table(connection));
         },
         fresh_install_versions()},
        {"version 68: both choose migrations 69 to 78", &create_version_68_database,
         version_range(69, 78)},
        {"version 75: both choose to add search_lens_enabled",
         [](const std::filesystem::path& file) {
             // Starts from version 68 and applies the steps up to 75, which leaves 76, 77 and 78
             // for the children.
             create_version_68_database(file);
             auto connection = open_database(file);
             migrate_up_to(connection, 75);
         },
         version_range(76, 78)},
    };
    const auto expected_schema = fresh_schema();

    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TempDir dir("app-db");
        const auto file = dir / "vesk-tarn.db";
        item.create(file);

        // Both children read the version and decide while this connection holds the write
        // lock, then wait for it; releasing it lets them race through the same steps.
        auto holder = open_database(file);
        // IMMEDIATE takes the write lock right away instead of at the first write. In WAL mode
        // others can still read, so the children get as far as choosing their steps.
        exec(holder, "BEGIN IMMEDIATE");
        std::vector<ChildProcess> children;
        for (int i = 0; i < 2; ++i) {
            children.push_back(start_child(file));
            // Waiting here for each child in turn guarantees that both stand at the lock before
            // the rollback frees it.
            line_starting_with(children.back(), waiting_line);
        }
        exec(holder, "ROLLBACK");

        std::vector<std::int64_t> applied;
        for (auto& child : children) {
            // Repeated waiting lines are passed over while looking for the result line.
            const auto versions = applied_versions(line_starting_with(child, applied_prefix));
            applied.insert(applied.end(), versions.begin(), versions.end());
            EXPECT_EQ(child.wait_for_exit(60s), 0);
        }
        // Sorting removes the influence of who applied what but keeps duplicates. If one child
        // reports 69 and 71 and the other 70, the list is 69, 70, 71; a step applied by both would
        // appear twice and fail the comparison.
        std::sort(applied.begin(), applied.end());
        EXPECT_EQ(applied, item.applied);

        // Nothing is left for a later preparation, which adds the sync capture.
        auto next = app_db_prepare(file, false, sync::capture::rebuild_sync_capture);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(*next, (AppDbPrepareResult{78, false, false, {}}));
        auto connection = open_database(file);
        EXPECT_EQ(schema_entries(connection), expected_schema);
        // recorded_versions is ordered ascending, so the last entry is the highest version.
        EXPECT_EQ(recorded_versions(connection).back(), 78);
        EXPECT_TRUE(query_rows(connection, "PRAGMA foreign_key_check").empty());
    }
}

} // namespace
} // namespace tarn::database
