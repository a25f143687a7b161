#include "database/sessions/paths.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/fs/path_resolver.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUrlPrefix = "sqlite:";

}  // namespace

Status ensure_parent_directory(const fs::path& path) {
    // The root and bare names have no parent to create.
    if (!path.has_parent_path() || path.parent_path() == path) {
        return fail(fmt::format("Failed to resolve parent directory for {}", path.string()));
    }
    const fs::path parent = path.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        return fail(fmt::format("Failed to create sqlite directory {}: {}", parent.string(),
                                error.message()));
    }
    return {};
}

Result<fs::path> resolve_relative_app_path(const platform::shell::AppPaths& paths,
                                           std::string_view relative) {
    auto base = platform::shell::resolve_app_config_dir(paths);
    if (!base) {
        base = platform::shell::resolve_app_data_dir(paths);
        if (!base) {
            return fail(fmt::format("Failed to resolve sqlite directory: {}", base.error()));
        }
    }
    fs::path resolved = relative.empty() ? *base : *base / fs::path(relative);
    TARN_CHECK(ensure_parent_directory(resolved));
    return resolved;
}

Result<fs::path> resolve_sqlite_path(const platform::shell::AppPaths& paths,
                                     std::string_view location) {
    if (location.find('\0') != std::string_view::npos) {
        return fail(fmt::format("Invalid path: {}", platform::fs::kNulByteMessage));
    }
    if (location.starts_with(kUrlPrefix)) {
        return resolve_relative_app_path(paths, location.substr(kUrlPrefix.size()));
    }
    if (location.starts_with('/')) {
        fs::path absolute(location);
        TARN_CHECK(ensure_parent_directory(absolute));
        return absolute;
    }
    return resolve_relative_app_path(paths, location);
}

} // namespace tarn::database::sessions
