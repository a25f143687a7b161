#pragma once

#include <filesystem>
#include <optional>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::platform::shell {

// The first of HOME and USERPROFILE that is valid UTF-8 and not blank, else HOMEDRIVE directly
// followed by HOMEPATH when both are; values are trimmed. None when no source yields a value.
std::optional<std::filesystem::path> user_home_dir();

// The shell's per-user folders, with the reason when they cannot be resolved.
Result<std::filesystem::path> resolve_app_config_dir(const platform::shell::AppPaths& paths);
Result<std::filesystem::path> resolve_app_data_dir(const platform::shell::AppPaths& paths);

// The application database file: the config folder (the data folder when the config folder
// cannot be resolved), created with its parents, joined with "vesk-tarn.db". The file itself is
// not touched. Errors: "Failed to resolve app database directory: {}",
// "Failed to create app database directory: {}".
Result<std::filesystem::path> app_database_path(const platform::shell::AppPaths& paths);

}  // namespace tarn::platform::shell
