/*
 * Chooses the folder for the application's database, makes sure it exists and reports failures
 * through the Result.
 */
#include "platform_paths.hpp"

#include <system_error>

#include <fmt/format.h>

namespace tarn::platform_paths {

Result<std::filesystem::path> app_database_path(const platform::shell::AppPaths& paths) {
    auto dir = paths.app_config_dir();
    if (!dir) {
        dir = paths.app_data_dir();
    }
    if (!dir) {
        return fail("Failed to resolve app database directory: the home directory is unknown");
    }
    std::error_code error;
    // An existing folder makes this return false without an error, so only `error` tells success
    // from failure.
    std::filesystem::create_directories(*dir, error);
    if (error) {
        return fail(fmt::format("Failed to create app database directory: {}", error.message()));
    }
    return *dir / "vesk-tarn.db";
}

}  // namespace tarn::platform_paths
