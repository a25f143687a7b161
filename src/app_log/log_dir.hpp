#pragma once

#include "platform/shell/paths.hpp"

#include <filesystem>
#include <optional>

namespace tarn::app_log {

// The shell's log folder, else `logs` in its config folder, else VeskTarn/logs in the system
// temporary folder.
std::filesystem::path
choose_app_log_dir(const std::optional<std::filesystem::path>& app_log_dir,
                   const std::optional<std::filesystem::path>& app_config_dir);

std::filesystem::path resolve_app_log_dir(const platform::shell::AppPaths& paths);

} // namespace tarn::app_log
