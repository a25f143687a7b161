/*
 * Runs one inotify queue on a reader thread and turns its records into batches of paths for the
 * handler. Both watch and handle_batch fill folders_, which maps a watch descriptor to its folder
 * and so gives an event's bare name a full path. The mutex guards folders_, roots_ and unwatched_,
 * which callers and the reader share. The handler runs on the reader thread with the mutex free,
 * so it may call the counters.
 */
#include "platform/fs_watch/recursive_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tarn::platform::fs_watch {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF;

std::string system_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

Result<std::unique_ptr<RecursiveWatcher>> RecursiveWatcher::create(WatchHandler handler) {
    const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) {
        return fail(system_error_text(errno));
    }
    const int stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd < 0) {
        // Saved first, as close may change errno.
        const int error = errno;
        ::close(inotify_fd);
        return fail(system_error_text(error));
    }
    // From here the watcher owns both descriptors, so its destructor closes them if the thread
    // cannot start.
    std::unique_ptr<RecursiveWatcher> watcher(
        new RecursiveWatcher(inotify_fd, stop_fd, std::move(handler)));
    try {
        watcher->reader_ = std::thread([raw = watcher.get()] { raw->read_loop(); });
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return watcher;
}

RecursiveWatcher::RecursiveWatcher(int inotify_fd, int stop_fd, WatchHandler handler)
    : inotify_fd_(inotify_fd), stop_fd_(stop_fd), handler_(std::move(handler)) {}

RecursiveWatcher::~RecursiveWatcher() {
    if (reader_.joinable()) {
        // An eventfd takes writes of eight bytes; this one makes it readable and wakes poll. The
        // join comes before the closes, so the reader never polls a closed descriptor.
        const std::uint64_t one = 1;
        (void)::write(stop_fd_, &one, sizeof one);
        reader_.join();
    }
    ::close(inotify_fd_);
    ::close(stop_fd_);
}

Status RecursiveWatcher::watch(const fs::path& root) {
    // Without IN_DONT_FOLLOW a root that is a link is followed; IN_ONLYDIR makes a root that is a
    // file fail.
    const int wd = inotify_add_watch(inotify_fd_, root.c_str(), kChangeMask | IN_ONLYDIR);
    if (wd < 0) {
        return fail(system_error_text(errno));
    }
    {
        std::lock_guard lock(mutex_);
        folders_[wd] = root;
        roots_.push_back(root);
    }
    watch_tree(root, false, nullptr);
    return {};
}

std::size_t RecursiveWatcher::watched_folder_count() const {
    std::lock_guard lock(mutex_);
    return folders_.size();
}

std::size_t RecursiveWatcher::unwatched_folder_count() const {
    std::lock_guard lock(mutex_);
    return unwatched_;
}

bool RecursiveWatcher::add_folder(const fs::path& folder, bool follow_link) {
    const std::uint32_t mask = kChangeMask | IN_ONLYDIR | (follow_link ? 0 : IN_DONT_FOLLOW);
    const int wd = inotify_add_watch(inotify_fd_, folder.c_str(), mask);
    std::lock_guard lock(mutex_);
    if (wd < 0) {
        ++unwatched_;
        return false;
    }
    // inotify gives the same descriptor for a folder it already watches, so a folder moved within
    // the tree has its old path replaced here.
    folders_[wd] = folder;
    return true;
}

void RecursiveWatcher::watch_tree(const fs::path& folder, bool add_self,
                                  std::vector<fs::path>* found) {
    // The watch is set before the folder is listed, so a file made in between is found by the
    // listing, reported by an event, or both.
    if (add_self && !add_folder(folder, false)) {
        return;
    }
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const auto& entry = *walk;
        std::error_code type_error;
        // is_directory looks through links, so the second test is what keeps linked folders out.
        const bool is_folder = entry.is_directory(type_error) && !entry.is_symlink(type_error);
        if (is_folder) {
            if (!add_folder(entry.path(), false)) {
                // Nothing below an unwatched folder is tried, so a whole subtree adds just one to
                // unwatched_.
                walk.disable_recursion_pending();
            }
        } else if (found != nullptr) {
            found->push_back(entry.path());
        }
    }
}

void RecursiveWatcher::read_loop() {
    // The records are read in place through inotify_event pointers, hence the alignment.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    std::array<pollfd, 2> waits{pollfd{inotify_fd_, POLLIN, 0}, pollfd{stop_fd_, POLLIN, 0}};
    for (;;) {
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stopping is checked before reading, so changes still queued at that point are dropped.
        if (waits[1].revents != 0) {
            return;
        }
        const ssize_t size = ::read(inotify_fd_, buffer.data(), buffer.size());
        if (size > 0) {
            handle_batch(buffer.data(), static_cast<std::size_t>(size));
        }
    }
}

void RecursiveWatcher::handle_batch(const char* data, std::size_t size) {
    WatchEvent batch;
    for (std::size_t offset = 0; offset < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
        // Advanced before any `continue`. len counts the name's NUL padding: a name padded to 16
        // bytes after the 16-byte header puts the next record 32 bytes on.
        offset += sizeof(inotify_event) + event->len;
        // Must precede the lookup: an overflow record carries descriptor -1, which belongs to no
        // folder.
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
            std::lock_guard lock(mutex_);
            batch.paths.insert(batch.paths.end(), roots_.begin(), roots_.end());
            continue;
        }
        fs::path path;
        {
            std::lock_guard lock(mutex_);
            auto folder = folders_.find(event->wd);
            if (folder == folders_.end()) {
                continue;
            }
            path = event->len > 0 ? folder->second / event->name : folder->second;
            // The kernel has ended this watch, for example because the folder was deleted, so its
            // entry goes and no path is added.
            if ((event->mask & IN_IGNORED) != 0) {
                folders_.erase(folder);
                continue;
            }
        }
        batch.paths.push_back(path);
        // The lock is released by now, which watch_tree needs: add_folder takes the same mutex,
        // and it is not recursive.
        if ((event->mask & IN_ISDIR) != 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            // Files may land in a new folder before its watch exists: name them too.
            watch_tree(path, true, &batch.paths);
        }
    }
    if (!batch.paths.empty()) {
        handler_(std::move(batch));
    }
}

} // namespace tarn::platform::fs_watch
