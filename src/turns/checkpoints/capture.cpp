#include "turns/checkpoints/capture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/try.hpp"
#include "turns/checkpoints/store.hpp"
#include "turns/checkpoints/workspace_guard.hpp"

namespace tarn::turn_checkpoints {

namespace fs = std::filesystem;

namespace {

bool already_captured(const CheckpointIndex& index, const std::string& path) {
    return std::any_of(index.entries.begin(), index.entries.end(),
                       [&](const CheckpointEntry& entry) { return entry.path == path; });
}

Status check_all_inside(const std::vector<std::string>& paths, const std::string& root) {
    for (const auto& path : paths) {
        if (auto inside = check_inside_workspace(path, root, true); !inside) {
            return fail(fmt::format("Failed to snapshot {}: {}", path, inside.error()));
        }
    }
    return {};
}

// Captures one path as entry number `position`.
Result<CheckpointEntry> capture(const std::string& path, const fs::path& blobs,
                                std::size_t position) {
    CheckpointEntry entry;
    entry.path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return entry;
    }
    entry.existed = true;
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxBlobBytes) {
        entry.skipped_too_large = true;
        return entry;
    }
    const std::string blob = fmt::format("{}.blob", position);
    std::error_code error;
    fs::copy_file(path, blobs / blob, fs::copy_options::overwrite_existing, error);
    if (error) {
        return fail(fmt::format("Failed to snapshot {}: {}", path, error.message()));
    }
    entry.blob = blob;
    return entry;
}

} // namespace

Result<std::uint64_t> capture_turn_files(const fs::path& turn_directory,
                                         const std::vector<std::string>& paths,
                                         const std::optional<std::string>& workspace_root) {
    if (workspace_root) {
        TARN_CHECK(check_all_inside(paths, *workspace_root));
    }
    const fs::path blobs = turn_directory / "blobs";
    std::error_code error;
    fs::create_directories(blobs, error);
    if (error) {
        return fail(fmt::format("Failed to create checkpoint directory: {}", error.message()));
    }
    CheckpointIndex index = read_index(turn_directory);
    std::uint64_t added = 0;
    for (const auto& path : paths) {
        if (already_captured(index, path)) {
            continue;
        }
        TARN_TRY(entry, capture(path, blobs, index.entries.size()));
        entry.workspace_root = workspace_root;
        index.entries.push_back(std::move(entry));
        ++added;
    }
    TARN_CHECK(write_index(turn_directory, index));
    prune_old_turns(turn_directory.parent_path());
    return added;
}

} // namespace tarn::turn_checkpoints
