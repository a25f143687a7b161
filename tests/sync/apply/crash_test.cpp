#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sync_test_db.hpp"
#include "sync/crash_child.hpp"

extern char** environ;

namespace tarn::sync_apply::crash {
namespace {

using tarn::testing::dump_tables;
using tarn::testing::exec;
using tarn::testing::scalar;

constexpr int kRecords = 2000;

// Starts this binary as the crash child with its report descriptor on a pipe.
class Child {
public:
    Child(const std::filesystem::path& database, ChildMode mode) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        report_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
        const std::string binary = std::filesystem::read_symlink("/proc/self/exe");
        std::vector<std::string> args = {binary, std::string(kChildFlag), database.string(),
                                         std::string(mode_name(mode)), std::to_string(kRecords)};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            throw std::runtime_error("spawn failed");
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(report_);
    }

    // Reads reports until `wanted` arrives; false when the child ended first.
    bool wait_for(char wanted) {
        char got = 0;
        while (::read(report_, &got, 1) == 1) {
            if (got == wanted) {
                return true;
            }
        }
        return false;
    }

    // Kills the child and answers its wait status.
    int kill_and_reap() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
};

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
            auto db = file.connect();
            exec(db, "INSERT INTO conversations (id, title) VALUES ('local', 'mine')");
            exec(db, "UPDATE sync_meta SET value = '7' WHERE key = 'last_pulled_cursor'");
            before = dump_tables(db);
        }

        Child child(file.file(), c.mode);
        ASSERT_TRUE(child.wait_for(c.report));
        const int status = child.kill_and_reap();
        if (c.mode != ChildMode::Run) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        if (c.mode == ChildMode::PauseMidway) {
            // Half a transaction reached the disk and must be ignored.
            const auto wal = file.file().string() + "-wal";
            EXPECT_GT(std::filesystem::file_size(wal), 0u);
        }

        auto db = file.connect();
        EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
        EXPECT_TRUE(tarn::testing::rows(db, "PRAGMA foreign_key_check").empty());
        const auto remote =
            scalar(db, "SELECT COUNT(*) FROM conversations WHERE id LIKE 'remote-%'");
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
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sync_row_state WHERE row_version = 2"),
                  2 * kRecords);
        EXPECT_EQ(scalar(db, "SELECT value FROM sync_meta WHERE key = 'last_pulled_cursor'"),
                  std::to_string(kChildCursor));
        EXPECT_EQ(scalar(db, "SELECT value FROM sync_meta WHERE key = 'capture_suspended'"), "0");
        // Only the local change is queued; the applied rows were not captured.
        EXPECT_EQ(scalar(db, "SELECT group_concat(record_key) FROM sync_change_queue"),
                  R"(conversations|{"id":"local"})");
    }
}

} // namespace
} // namespace tarn::sync_apply::crash
