#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::database::sessions {

// Creates the parent folder of `path` with every missing ancestor.
// Errors: "Failed to resolve parent directory for {}", "Failed to create sqlite directory {}: {}".
Status ensure_parent_directory(const std::filesystem::path& path);

// `relative` joined to the application configuration folder (the data folder when that is
// unknown); an absolute text replaces the folder. The parent folder is created.
// Error: "Failed to resolve sqlite directory: {}", or one of ensure_parent_directory.
Result<std::filesystem::path> resolve_relative_app_path(const platform::shell::AppPaths& paths,
                                                        std::string_view relative);

// The file a `sqlite_open` location names: "sqlite:<rest>" and plain relative texts resolve
// against the application folder, absolute paths stay as given. The parent folder exists after.
// Error: "Invalid path: the path holds a NUL byte", or one of resolve_relative_app_path.
Result<std::filesystem::path> resolve_sqlite_path(const platform::shell::AppPaths& paths,
                                                  std::string_view location);

} // namespace tarn::database::sessions
