/*
 * Kills a child process while it applies a manifest and checks that the database then holds either
 * the whole manifest or none of it. Each case dumps the tables, starts this binary as the child,
 * waits on the report pipe for the letter that marks the wanted moment, sends SIGKILL and opens
 * the file again. The dump taken before the child starts is the reference for the outcome in which
 * nothing was applied.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/process.hpp"
#include "support/sync_test_db.hpp"
#include "sync/crash_child.hpp"

namespace tarn::sync::crash {
namespace {

using tarn::testing::dump_tables;
using tarn::testing::exec;
using tarn::testing::scalar;

constexpr int kRecords = 2000;

// Starts this binary as the crash child with its report descriptor on a pipe.
tarn::testing::ChildProcess start_child(const std::filesystem::path& database, ChildMode mode) {
    // The path /proc/self/exe leads to the running test binary itself, so no separate helper
    // program is needed, but Linux's procfs is.
    auto child = tarn::testing::ChildProcess::spawn(
        {.argv = {"/proc/self/exe", std::string(kChildFlag), database.string(),
                  std::string(mode_name(mode)), std::to_string(kRecords)},
         .environment = tarn::testing::current_environment(),
         .log_file = std::nullopt,
         .captured_output = kReportFd});
    if (!child) {
        throw std::runtime_error(child.error());
    }
    return std::move(*child);
}

// Reads reports until `wanted` arrives; false when the child ended first.
bool wait_for(tarn::testing::ChildProcess& child, char wanted) {
    // The 120 seconds count anew for each report, not for the whole wait. Reports other than
    // `wanted` are read and dropped.
    while (auto report = child.read_line(std::chrono::seconds(120))) {
        if (*report == std::string(1, wanted)) {
            return true;
        }
    }
    return false;
}

TEST(ApplyCrash, KilledApplyLeavesAllOrNothingOfTheManifest) {
    struct Case {
        ChildMode mode;
        char report;
        // -1: either outcome is allowed.
        int expect_applied;
    };
    const Case cases[] = {
        {ChildMode::PauseMidway, 'h', 0},
        {ChildMode::Run, 'h', -1},
        {ChildMode::PauseAfterCommit, 'd', 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(mode_name(c.mode)));
        tarn::testing::SyncTestDb file;
        Json before;
        {
            // This connection ends with the block, before the child opens the file. The cursor is
            // set to 7 because a fresh database holds 0, so a lost or reset value would show up in
            // the later comparison.
            auto db = file.connect();
            exec(db, "INSERT INTO conversations (id, title) VALUES ('local', 'mine')");
            exec(db, "UPDATE sync_meta SET value = '7' WHERE key = 'last_pulled_cursor'");
            before = dump_tables(db);
        }

        auto child = start_child(file.file(), c.mode);
        ASSERT_TRUE(wait_for(child, c.report));
        ::kill(child.pid(), SIGKILL);
        const auto status = child.wait_for_exit(std::chrono::seconds(60));
        // In Run mode the child does not pause after its report, so it may finish before the
        // signal arrives and its status proves nothing. A paused child must end by the signal: 128
        // + 9 = 137.
        if (c.mode != ChildMode::Run) {
            EXPECT_EQ(status, 128 + SIGKILL);
        }
        if (c.mode == ChildMode::PauseMidway) {
            // Half a transaction reached the disk and must be ignored.
            const auto wal = file.file().string() + "-wal";
            // Measured before the database is opened again, because a new SQLite connection may
            // recover, checkpoint or remove the log.
            EXPECT_GT(std::filesystem::file_size(wal), 0u);
        }

        auto db = file.connect();
        EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
        EXPECT_TRUE(tarn::testing::rows(db, "PRAGMA foreign_key_check").empty());
        const auto remote =
            scalar(db, "SELECT COUNT(*) FROM conversations WHERE id LIKE 'remote-%'");
        // A count between the two ends, such as 1200 of 2000, leaves `applied` false and fails the
        // next check.
        const bool applied = remote == kRecords;
        EXPECT_TRUE(remote == 0 || applied) << remote;
        if (c.expect_applied >= 0) {
            EXPECT_EQ(applied, c.expect_applied == 1);
        }
        if (!applied) {
            EXPECT_EQ(dump_tables(db), before);
            continue;
        }
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM messages"), kRecords);
        // One conversation and one message per record give 2 * 2000 = 4000 rows at version 2. The
        // local conversation was captured at version 1 and is not counted.
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sync_row_state WHERE row_version = 2"),
                  2 * kRecords);
        EXPECT_EQ(scalar(db, "SELECT value FROM sync_meta WHERE key = 'last_pulled_cursor'"),
                  std::to_string(kChildCursor));
        // Capture must be switched on again in the same commit, or later local edits would go
        // unrecorded.
        EXPECT_EQ(scalar(db, "SELECT value FROM sync_meta WHERE key = 'capture_suspended'"), "0");
        // Only the local change is queued; the applied rows were not captured.
        EXPECT_EQ(scalar(db, "SELECT group_concat(record_key) FROM sync_change_queue"),
                  R"(conversations|{"id":"local"})");
    }
}

} // namespace
} // namespace tarn::sync::crash
