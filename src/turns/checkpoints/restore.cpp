#include "turns/checkpoints/restore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "turns/checkpoints/store.hpp"
#include "turns/checkpoints/workspace_guard.hpp"

namespace tarn::turn_checkpoints {

namespace fs = std::filesystem;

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

Status check_entries_inside(const CheckpointIndex& index) {
    for (const auto& entry : index.entries) {
        if (!entry.workspace_root || !(removes(entry) || writes_back(entry))) {
            continue;
        }
        const bool removal = removes(entry);
        if (auto inside = check_inside_workspace(entry.path, *entry.workspace_root, !removal);
            !inside) {
            return fail(fmt::format("Failed to {} {}: {}", removal ? "remove" : "restore",
                                    entry.path, inside.error()));
        }
    }
    return {};
}

Status remove_created(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail(fmt::format("Failed to remove {}: {}", path, std::strerror(errno)));
    }
    return {};
}

// A copy's name is a plain file name inside `blobs`; anything else in the index is refused.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

Status write_back(const std::string& path, const fs::path& blobs, const std::string& blob) {
    if (!is_plain_name(blob)) {
        return fail(fmt::format("Failed to restore {}: the checkpoint copy name is invalid", path));
    }
    std::error_code error;
    const fs::path target(path);
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), error);
        if (error) {
            return fail(fmt::format("Failed to recreate {}: {}", path, error.message()));
        }
    }
    fs::copy_file(blobs / blob, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        return fail(fmt::format("Failed to restore {}: {}", path, error.message()));
    }
    return {};
}

} // namespace

Result<RestoreTurnCheckpointResult> restore_turn_files(const fs::path& turn_directory) {
    constexpr const char* kNoCheckpoint = "No file checkpoint exists for this turn.";
    if (!turn_exists(turn_directory)) {
        return fail(kNoCheckpoint);
    }
    const CheckpointIndex index = read_index(turn_directory);
    if (index.entries.empty()) {
        return fail(kNoCheckpoint);
    }
    TARN_CHECK(check_entries_inside(index));
    RestoreTurnCheckpointResult result;
    for (const auto& entry : index.entries) {
        if (removes(entry)) {
            TARN_CHECK(remove_created(entry.path));
            result.deleted.push_back(entry.path);
        } else if (writes_back(entry)) {
            TARN_CHECK(write_back(entry.path, turn_directory / "blobs", *entry.blob));
            result.restored.push_back(entry.path);
        } else {
            result.skipped.push_back(entry.path);
        }
    }
    return result;
}

std::uint64_t count_turn_files(const fs::path& turn_directory) {
    if (!turn_exists(turn_directory)) {
        return 0;
    }
    return read_index(turn_directory).entries.size();
}

} // namespace tarn::turn_checkpoints
