#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/result.hpp"

namespace tarn::platform::fs_watch {

// One batch of changes as read from the kernel: the absolute paths concerned. After a queue
// overflow the batch names the watched roots instead, as anything below them may have changed.
struct WatchEvent {
    std::vector<std::filesystem::path> paths;
};

using WatchHandler = std::function<void(WatchEvent)>;

// Watches folder trees with inotify on a thread of its own, which calls the handler for every
// batch of changes; the handler must not block. Folders made later below a watched root are
// watched as they appear. Symbolic links below a root are never followed (a root that is a link
// is). A folder that cannot be watched (unreadable, or past the system's watch limit) is left
// out; its changes then go unseen. Destroying the watcher stops its thread.
class RecursiveWatcher {
public:
    // Error: "{}" with the system's reason when inotify or the thread cannot start.
    static Result<std::unique_ptr<RecursiveWatcher>> create(WatchHandler handler);
    ~RecursiveWatcher();

    RecursiveWatcher(const RecursiveWatcher&) = delete;
    RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

    // Watches `root` and every folder below it. Fails only when the root itself cannot be
    // watched, with the system's reason.
    Status watch(const std::filesystem::path& root);

    // Folders under watch right now.
    std::size_t watched_folder_count() const;
    // Folders below a root left out so far because they could not be watched.
    std::size_t unwatched_folder_count() const;

private:
    RecursiveWatcher(int inotify_fd, int stop_fd, WatchHandler handler);

    // Adds every folder of the tree below `folder` (the folder itself included when `add_self`);
    // appends the files found there to `found` when given.
    void watch_tree(const std::filesystem::path& folder, bool add_self,
                    std::vector<std::filesystem::path>* found);
    bool add_folder(const std::filesystem::path& folder, bool follow_link);
    void read_loop();
    void handle_batch(const char* data, std::size_t size);

    int inotify_fd_;
    int stop_fd_;
    WatchHandler handler_;
    mutable std::mutex mutex_;
    std::unordered_map<int, std::filesystem::path> folders_;
    std::vector<std::filesystem::path> roots_;
    std::size_t unwatched_ = 0;
    std::thread reader_;
};

} // namespace tarn::platform::fs_watch
