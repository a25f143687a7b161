#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace tarn::platform::fs {

// Removes each path, with all a folder holds, when the scope ends, whatever happened.
struct RemovedAtEnd {
    std::vector<std::filesystem::path> paths;

    ~RemovedAtEnd() {
        std::error_code ignored;
        for (const auto& path : paths) {
            std::filesystem::remove_all(path, ignored);
        }
    }
};

} // namespace tarn::platform::fs
