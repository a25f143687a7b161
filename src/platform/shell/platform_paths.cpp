/*
 * Finds the home folder from environment variables and turns the folders AppPaths cannot name into
 * error results. app_database_path tries both resolve functions and is the one function here that
 * changes the disk.
 */
#include "platform/shell/platform_paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::platform::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDatabaseFileName = "vesk-tarn.db";
constexpr const char* kUnknownHome = "the home directory is unknown";

std::optional<std::string> usable_variable(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) {
        return std::nullopt;
    }
    const std::string_view value(raw);
    if (!platform::text::is_valid_utf8(value)) {
        return std::nullopt;
    }
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(value);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // The trimmed view points into the environment's own storage, so the caller gets a copy.
    return std::string(trimmed);
}

}  // namespace

std::optional<fs::path> user_home_dir() {
    // Unlike AppPaths::home_dir, this does not ask the password database.
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (auto value = usable_variable(name)) {
            return fs::path(*value);
        }
    }
    auto drive = usable_variable("HOMEDRIVE");
    auto path = usable_variable("HOMEPATH");
    if (drive && path) {
        return fs::path(*drive + *path);
    }
    return std::nullopt;
}

Result<fs::path> resolve_app_config_dir(const platform::shell::AppPaths& paths) {
    if (auto dir = paths.app_config_dir()) {
        return *dir;
    }
    return fail(kUnknownHome);
}

Result<fs::path> resolve_app_data_dir(const platform::shell::AppPaths& paths) {
    if (auto dir = paths.app_data_dir()) {
        return *dir;
    }
    return fail(kUnknownHome);
}

Result<fs::path> app_database_path(const platform::shell::AppPaths& paths) {
    auto dir = resolve_app_config_dir(paths);
    if (!dir) {
        // Helps when the home directory is unknown but XDG_DATA_HOME holds an absolute path. If
        // this fails too, its error is the one reported.
        dir = resolve_app_data_dir(paths);
        if (!dir) {
            return fail(fmt::format("Failed to resolve app database directory: {}", dir.error()));
        }
    }
    std::error_code error;
    // Folders that already exist are no error, so repeated calls succeed.
    fs::create_directories(*dir, error);
    if (error) {
        return fail(fmt::format("Failed to create app database directory: {}", error.message()));
    }
    return *dir / kDatabaseFileName;
}

}  // namespace tarn::platform::shell
