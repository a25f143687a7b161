#include "platform/sandbox/agent_writable.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;

namespace {

struct Folders {
    std::mutex mutex;
    std::vector<fs::path> paths;
};

Folders& folders() {
    static Folders noted;
    return noted;
}

fs::path without_trailing_slash(fs::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

bool same_or_beneath(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

void note_agent_writable(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = without_trailing_slash(fs::absolute(folder, error));
    if (error) {
        return;
    }
    auto& noted = folders();
    const std::lock_guard lock(noted.mutex);
    if (std::ranges::find(noted.paths, absolute) == noted.paths.end()) {
        noted.paths.push_back(absolute);
    }
}

bool agent_writable(const fs::path& path) {
    std::error_code error;
    const fs::path named = without_trailing_slash(fs::absolute(path, error));
    if (error) {
        return true;
    }
    fs::path real = without_trailing_slash(fs::weakly_canonical(named, error));
    if (error) {
        real = named;
    }
    auto& noted = folders();
    const std::lock_guard lock(noted.mutex);
    return std::ranges::any_of(noted.paths, [&](const fs::path& folder) {
        return same_or_beneath(named, folder) || same_or_beneath(real, folder);
    });
}

} // namespace tarn::platform::sandbox
