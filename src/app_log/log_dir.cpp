/*
 * Picks the folder for the log files from the known application folders, without creating it or
 * checking that it exists.
 */
#include "app_log/log_dir.hpp"

#include <system_error>

namespace tarn::app_log {

namespace fs = std::filesystem;

fs::path choose_app_log_dir(const std::optional<fs::path>& app_log_dir,
                            const std::optional<fs::path>& app_config_dir) {
    if (app_log_dir) {
        return *app_log_dir;
    }
    if (app_config_dir) {
        return *app_config_dir / "logs";
    }
    std::error_code error;
    // The overload with an error code reports a failure instead of throwing, and /tmp then takes
    // its place.
    fs::path temp = fs::temp_directory_path(error);
    if (error) {
        temp = "/tmp";
    }
    return temp / "VeskTarn" / "logs";
}

fs::path resolve_app_log_dir(const platform::shell::AppPaths& paths) {
    return choose_app_log_dir(paths.app_log_dir(), paths.app_config_dir());
}

} // namespace tarn::app_log
