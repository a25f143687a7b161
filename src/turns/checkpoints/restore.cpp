#include "turns/checkpoints/restore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/fs/atomic_write.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/try.hpp"
#include "turns/checkpoints/store.hpp"
#include "turns/checkpoints/workspace_guard.hpp"

namespace tarn::turns::checkpoints {

namespace fs = std::filesystem;
using platform::fs::UniqueFd;

namespace {

bool turn_exists(const fs::path& turn_directory) {
    struct stat info {};
    return ::stat(turn_directory.c_str(), &info) == 0;
}

bool removes(const CheckpointEntry& entry) {
    return !entry.skipped_too_large && !entry.existed;
}

bool writes_back(const CheckpointEntry& entry) {
    return !entry.skipped_too_large && entry.existed && entry.blob;
}

// A change at or after the first millisecond past the stored end time is the user's: the turn's
// own writes all came before its answer was stored.
bool changed_after(const struct stat& info, ReplyEnd reply_ended) {
    using std::chrono::nanoseconds;
    const auto changed =
        nanoseconds(std::chrono::seconds(info.st_ctim.tv_sec)) + nanoseconds(info.st_ctim.tv_nsec);
    return changed >= reply_ended.time_since_epoch() + std::chrono::milliseconds(1);
}

// Everything a restore checks before it touches anything: every entry held to a workspace still
// resolves inside it, the reply's end is known, and no file it would write over or remove changed
// after that (also one made again after the reply removed it), so no later work is lost.
Status check_before_restore(const CheckpointIndex& index, const Result<ReplyEnd>& reply_ended) {
    std::vector<std::string> changed;
    for (const auto& entry : index.entries) {
        if (!(removes(entry) || writes_back(entry))) {
            continue;
        }
        const bool removal = removes(entry);
        auto guarded = guard_path(entry.path, entry.workspace_root, !removal);
        if (!guarded) {
            if (entry.workspace_root) {
                return fail(fmt::format("Failed to {} {}: {}", removal ? "remove" : "restore",
                                        entry.path, guarded.error()));
            }
            continue; // the act itself reports a path that can't be resolved
        }
        struct stat info {};
        if (reply_ended && ::lstat(guarded->real.c_str(), &info) == 0 &&
            changed_after(info, *reply_ended)) {
            changed.push_back(entry.path);
        }
    }
    if (!reply_ended) {
        return fail(reply_ended.error());
    }
    if (!changed.empty()) {
        return fail(fmt::format("{} changed after this reply; undoing it would lose those changes.",
                                fmt::join(changed, ", ")));
    }
    return {};
}

// Records the undo in the index; the turn folder keeps its age, by which pruning goes.
Status mark_restored(const fs::path& turn_directory, CheckpointIndex index) {
    std::error_code error;
    const auto modified = fs::last_write_time(turn_directory, error);
    index.restored_at = platform::log::format_utc_millis(std::chrono::system_clock::now());
    TARN_CHECK(write_index(turn_directory, index));
    if (!error) {
        fs::last_write_time(turn_directory, modified, error);
    }
    return {};
}

Status remove_created(const CheckpointEntry& entry) {
    const std::string& path = entry.path;
    auto guarded = guard_path(path, entry.workspace_root, false);
    if (!guarded) {
        return fail(fmt::format("Failed to remove {}: {}", path, guarded.error()));
    }
    auto target = platform::fs::open_parent_beneath(guarded->root, guarded->relative);
    if (!target) {
        if (target.error() == std::errc::no_such_file_or_directory) {
            return {};
        }
        return fail(fmt::format("Failed to remove {}: {}", path, target.error().message()));
    }
    if (::unlinkat(target->folder.get(), target->name.c_str(), 0) != 0 && errno != ENOENT) {
        return fail(fmt::format("Failed to remove {}: {}", path, std::strerror(errno)));
    }
    return {};
}

// A copy's name is a plain file name inside `blobs`; anything else in the index is refused.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Writes the copy back atomically inside the very folder that was checked, recreating missing
// folders on the way without following any link.
Status write_back(const CheckpointEntry& entry, const fs::path& blobs) {
    const std::string& path = entry.path;
    if (!is_plain_name(*entry.blob)) {
        return fail(fmt::format("Failed to restore {}: the checkpoint copy name is invalid", path));
    }
    const fs::path copy = blobs / *entry.blob;
    auto content = platform::fs::read_file_if_exists(copy);
    struct stat copy_info {};
    if (!content || !*content || ::stat(copy.c_str(), &copy_info) != 0) {
        return fail(fmt::format("Failed to restore {}: {}", path,
                                content ? std::strerror(ENOENT) : content.error()));
    }
    auto guarded = guard_path(path, entry.workspace_root, true);
    if (!guarded) {
        return fail(fmt::format("Failed to restore {}: {}", path, guarded.error()));
    }
    auto folder = platform::fs::make_directories_beneath(guarded->root,
                                                         guarded->relative.parent_path(), 0777);
    if (!folder) {
        return fail(fmt::format("Failed to recreate {}: {}", path, folder.error().message()));
    }
    const std::string name = guarded->relative.filename().string();
    if (auto written = platform::fs::write_file_atomic_at(folder->get(), name, **content,
                                                          copy_info.st_mode & 07777);
        !written) {
        return fail(fmt::format("Failed to restore {}: {}", path, written.error()));
    }
    return {};
}

} // namespace

Result<RestoreTurnCheckpointResult> restore_turn_files(const fs::path& turn_directory,
                                                       const Result<ReplyEnd>& reply_ended) {
    constexpr const char* kNoCheckpoint = "No file checkpoint exists for this turn.";
    if (!turn_exists(turn_directory)) {
        return fail(kNoCheckpoint);
    }
    const CheckpointIndex index = read_index(turn_directory);
    if (index.entries.empty()) {
        return fail(kNoCheckpoint);
    }
    if (index.restored_at) {
        return fail("The file changes from this reply were already undone.");
    }
    TARN_CHECK(check_before_restore(index, reply_ended));
    RestoreTurnCheckpointResult result;
    for (const auto& entry : index.entries) {
        if (removes(entry)) {
            TARN_CHECK(remove_created(entry));
            result.deleted.push_back(entry.path);
        } else if (writes_back(entry)) {
            TARN_CHECK(write_back(entry, turn_directory / "blobs"));
            result.restored.push_back(entry.path);
        } else {
            result.skipped.push_back(entry.path);
        }
    }
    TARN_CHECK(mark_restored(turn_directory, index));
    return result;
}

std::uint64_t count_turn_files(const fs::path& turn_directory) {
    if (!turn_exists(turn_directory)) {
        return 0;
    }
    const CheckpointIndex index = read_index(turn_directory);
    return index.restored_at ? 0 : index.entries.size();
}

} // namespace tarn::turns::checkpoints
