#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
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

struct NamedEntry {
    std::string name;
    // The entry's own type, as for FolderEntry.
    std::filesystem::file_type type;

    bool is_directory() const { return type == std::filesystem::file_type::directory; }
};

// The entries of the folder open at `folder` (any descriptor of it, O_PATH included), listed
// through the descriptor and never by name, in the order the system gives them; "." and ".." are
// left out, and so are entries whose type cannot be read. A folder that cannot be read gives
// what was read before the failure.
std::vector<NamedEntry> entries_at(int folder);

// The same in ascending name order.
std::vector<NamedEntry> sorted_entries_at(int folder);

// The type a stat mode gives.
std::filesystem::file_type file_type_of(mode_t mode);

} // namespace tarn::platform::fs
