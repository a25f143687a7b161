#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::database::sessions {

// Creates the parent folder of `path` with every missing ancestor.
// Errors: "Failed to resolve parent directory for {}", "Failed to create sqlite directory {}: {}".
Status ensure_parent_directory(const std::filesystem::path& path);

// `relative` joined to the application folder (the configuration folder, or the data folder when
// that is unknown) and resolved link by link; an absolute text replaces the folder. A result
// outside the folder is refused before anything is created; otherwise the missing parent folders
// are created beneath it, never through a link. The result holds no link.
// Errors: "Failed to resolve sqlite directory: {}", "Failed to create sqlite directory {}: {}",
// "Failed to open sqlite database {}: SQL sessions open files only inside the application
// folder {}", "Invalid path: {}".
Result<std::filesystem::path> resolve_relative_app_path(const platform::shell::AppPaths& paths,
                                                        std::string_view relative);

// The file a `sqlite_open` location names: "sqlite:<rest>" and plain texts, absolute or not,
// resolve as resolve_relative_app_path does. The parent folder exists after.
// Error: "Invalid path: the path holds a NUL byte", or one of resolve_relative_app_path.
Result<std::filesystem::path> resolve_sqlite_path(const platform::shell::AppPaths& paths,
                                                  std::string_view location);

} // namespace tarn::database::sessions
