/*
 * Builds the per-user folders from an XDG variable or, failing that, a folder under the home
 * directory, and appends the identifier. base_dir makes that choice for data, config and cache,
 * while the log folder hangs off the data folder. Nothing here creates a folder or checks that one
 * exists.
 */
#include "platform/shell/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tarn::platform::shell {

namespace fs = std::filesystem;

AppPaths::AppPaths(std::string identifier) : identifier_(std::move(identifier)) {}

std::optional<fs::path> AppPaths::home_dir() const {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return fs::path(entry->pw_dir);
    }
    return std::nullopt;
}

// XDG variables only count when they hold an absolute path.
std::optional<fs::path> AppPaths::base_dir(const char* variable, const char* home_relative) const {
    if (const char* value = std::getenv(variable); value != nullptr) {
        fs::path path(value);
        // A relative value is skipped without an error: XDG_CACHE_HOME=tmp with HOME=/home/u gives
        // /home/u/.cache.
        if (path.is_absolute()) {
            return path;
        }
    }
    if (auto home = home_dir()) {
        return *home / home_relative;
    }
    return std::nullopt;
}

std::optional<fs::path> AppPaths::app_data_dir() const {
    auto base = base_dir("XDG_DATA_HOME", ".local/share");
    return base ? std::optional(*base / identifier_) : std::nullopt;
}

std::optional<fs::path> AppPaths::app_config_dir() const {
    auto base = base_dir("XDG_CONFIG_HOME", ".config");
    return base ? std::optional(*base / identifier_) : std::nullopt;
}

std::optional<fs::path> AppPaths::app_cache_dir() const {
    auto base = base_dir("XDG_CACHE_HOME", ".cache");
    return base ? std::optional(*base / identifier_) : std::nullopt;
}

std::optional<fs::path> AppPaths::app_log_dir() const {
    auto data = app_data_dir();
    return data ? std::optional(*data / "logs") : std::nullopt;
}

std::optional<fs::path> AppPaths::resource_dir() const {
    std::error_code error;
    // With the error_code overload an unreadable link gives nullopt instead of an exception.
    auto exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : std::optional(exe.parent_path());
}

}  // namespace tarn::platform::shell
