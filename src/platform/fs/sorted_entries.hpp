#pragma once

#include <filesystem>
#include <vector>

namespace tarn::platform::fs {

struct FolderEntry {
    std::filesystem::path path;
    // The entry's own type: a link is a link, never what it leads to.
    std::filesystem::file_type type;

    bool is_directory() const { return type == std::filesystem::file_type::directory; }
};

// A folder's entries in ascending name order. Entries whose type cannot be read are left out; a
// folder that cannot be read gives what was read before the failure.
std::vector<FolderEntry> sorted_entries(const std::filesystem::path& folder);

} // namespace tarn::platform::fs
