/*
 * Checks that a RecursiveWatcher reports changes throughout a folder tree, including folders made
 * later, without following links below the root. The watcher hands its events to a handler on its
 * own thread; Seen gathers their paths under a mutex, and the test thread waits there for the path
 * it expects. Since paths go into a set, repeated, grouped or reordered events make no difference.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/fs_watch/recursive_watcher.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::fs_watch {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every path the watcher reported, from its thread.
class Seen {
public:
    // The handler keeps a pointer to this object, so a Seen must outlive its watcher. The tests
    // declare `seen` first, which destroys the watcher before it.
    WatchHandler handler() {
        return [this](WatchEvent event) {
            std::lock_guard lock(mutex_);
            for (auto& path : event.paths) {
                paths_.insert(path);
            }
            changed_.notify_all();
        };
    }

    // The condition is tested before the first wait, so an event that came before this call is not
    // missed. Gives false once the timeout passes without the path.
    bool wait_for(const fs::path& path, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return paths_.contains(path); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<fs::path> paths_;
};

void touch(const fs::path& path) {
    // The temporary stream closes at the end of the statement, so the byte is written by the time
    // touch returns.
    std::ofstream(path) << "x";
}

TEST(RecursiveWatcher, ReportsChangesInFoldersMadeAfterTheWatchStarted) {
    tarn::testing::TempDir dir;
    fs::create_directories(dir.path() / "old");
    Seen seen;
    auto watcher = RecursiveWatcher::create(seen.handler());
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE((*watcher)->watch(dir.path()));
    // The two are the root and "old".
    EXPECT_EQ((*watcher)->watched_folder_count(), 2U);
    touch(dir.path() / "old" / "a.txt");
    EXPECT_TRUE(seen.wait_for(dir.path() / "old" / "a.txt"));
    // Both folders and the file come in quick succession, so b.txt may exist before the watcher
    // has reached "deeper"; it must be reported even then. c.txt follows once b.txt has been seen.
    fs::create_directories(dir.path() / "new" / "deeper");
    touch(dir.path() / "new" / "deeper" / "b.txt");
    EXPECT_TRUE(seen.wait_for(dir.path() / "new" / "deeper" / "b.txt"));
    touch(dir.path() / "new" / "deeper" / "c.txt");
    EXPECT_TRUE(seen.wait_for(dir.path() / "new" / "deeper" / "c.txt"));
}

// Links below the root are not followed, so a link back to the root is no loop.
TEST(RecursiveWatcher, DoesNotFollowLinksBelowTheRoot) {
    tarn::testing::TempDir dir;
    fs::create_directories(dir.path() / "a");
    fs::create_directory_symlink(dir.path(), dir.path() / "a" / "loop");
    Seen seen;
    auto watcher = RecursiveWatcher::create(seen.handler());
    ASSERT_TRUE(watcher);
    ASSERT_TRUE((*watcher)->watch(dir.path()));
    // The root and "a" make two. Following "loop" would add folders to the count.
    EXPECT_EQ((*watcher)->watched_folder_count(), 2U);
}

TEST(RecursiveWatcher, AMissingRootFailsWithTheSystemReason) {
    Seen seen;
    // Creating the watcher succeeds without any folder; the missing root only comes to light in
    // watch.
    auto watcher = RecursiveWatcher::create(seen.handler());
    ASSERT_TRUE(watcher);
    auto watched = (*watcher)->watch("/no/such/folder");
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error(), "No such file or directory");
}

} // namespace
} // namespace tarn::platform::fs_watch
