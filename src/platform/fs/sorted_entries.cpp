#include "platform/fs/sorted_entries.hpp"

#include <algorithm>
#include <system_error>

namespace tarn::platform::fs {

std::vector<FolderEntry> sorted_entries(const std::filesystem::path& folder) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code type_error;
        const auto type = it->symlink_status(type_error).type();
        if (!type_error) {
            entries.push_back({it->path(), type});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.path.filename().native() < b.path.filename().native();
    });
    return entries;
}

} // namespace tarn::platform::fs
