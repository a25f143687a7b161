#include "jobs/folder_triggers/snapshot.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "jobs/folder_triggers/path_filter.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::jobs::folder_triggers {

namespace {

std::string modification_text(const struct stat& info) {
    const auto since_epoch =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return platform::log::format_utc_millis(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
}

class SnapshotWalk {
public:
    SnapshotWalk(const FolderTask& task, FolderSnapshot& snapshot)
        : filter_(task.trigger), snapshot_(snapshot) {}

    // Takes over `folder_fd`; `prefix` is the folder's relative path plus "/" (empty at the root).
    void walk(int folder_fd, const std::string& prefix) {
        DIR* listing = fdopendir(folder_fd);
        if (listing == nullptr) {
            ::close(folder_fd);
            return;
        }
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            visit(dirfd(listing), entry, prefix);
        }
        closedir(listing);
    }

private:
    void visit(int folder_fd, const dirent* entry, const std::string& prefix) {
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat own {};
            if (fstatat(folder_fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
                return;
            }
            type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISREG(own.st_mode) ? DT_REG : DT_LNK;
        }
        const std::string relative =
            prefix + platform::text::replace_invalid_utf8(std::string_view(entry->d_name));
        if (type == DT_DIR) {
            if (is_ignored_folder_name(entry->d_name)) {
                return;
            }
            const int child =
                openat(folder_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                walk(child, relative + "/");
            }
            return;
        }
        if (type != DT_REG || !filter_.matches(relative)) {
            return;
        }
        struct stat info {};
        if (fstatat(folder_fd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) {
            return;
        }
        FileSnapshotEntry file{relative, static_cast<std::uint64_t>(info.st_size),
                               modification_text(info), file_type_of(relative)};
        snapshot_.insert_or_assign(relative, std::move(file));
    }

    PathFilter filter_;
    FolderSnapshot& snapshot_;
};

} // namespace

std::optional<std::string> file_type_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return platform::text::ascii_lower(name.substr(dot + 1));
}

FolderSnapshot scan_task_snapshot(const std::filesystem::path& root, const FolderTask& task) {
    FolderSnapshot snapshot;
    const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        return snapshot;
    }
    SnapshotWalk(task, snapshot).walk(root_fd, "");
    return snapshot;
}

} // namespace tarn::jobs::folder_triggers
