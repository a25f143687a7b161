#pragma once

#include <filesystem>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::platform_paths {

// `vesk-tarn.db` in the application configuration folder (the data folder when the configuration
// folder is unknown); the folder is created, the file is not.
// Errors: "Failed to resolve app database directory: {}", "Failed to create app database
// directory: {}".
Result<std::filesystem::path> app_database_path(const platform::shell::AppPaths& paths);

}  // namespace tarn::platform_paths
