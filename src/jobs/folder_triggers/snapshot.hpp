#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "jobs/folder_triggers/records.hpp"

namespace tarn::jobs::folder_triggers {

// One regular file of a folder snapshot.
struct FileSnapshotEntry {
    std::string path;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> modified_at;
    std::optional<std::string> file_type;

    bool operator==(const FileSnapshotEntry&) const = default;
};

// Relative path to entry.
using FolderSnapshot = std::unordered_map<std::string, FileSnapshotEntry>;

// The extension of the last component, ASCII lower-cased; none without a "." or for a name like
// ".env"; empty for a name that ends with ".".
std::optional<std::string> file_type_of(std::string_view relative);

// Every regular file below `root` whose relative path passes the task's trigger. Links below
// the root are not followed; what cannot be read is left out; a missing root gives an empty
// snapshot. Folders that the default ignore patterns cover are not entered.
FolderSnapshot scan_task_snapshot(const std::filesystem::path& root, const FolderTask& task);

} // namespace tarn::jobs::folder_triggers
