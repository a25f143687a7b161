#pragma once

#include <filesystem>

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database::sessions {

// Busy timeout, create if missing, foreign-key enforcement and the optional journal mode.
using ConnectionOptions = platform::sqlite::OpenOptions;

// One new connection per call; the caller owns it. Creates the file's parent folder first.
// Errors: those of ensure_parent_directory, "Failed to open sqlite database {}: {}".
Result<platform::sqlite::Connection> open_sqlite_connection(const std::filesystem::path& path,
                                                            const ConnectionOptions& options);

// open_sqlite_connection on the application database (platform::shell::app_database_path, whose
// error is answered unchanged).
Result<platform::sqlite::Connection> open_app_connection(const platform::shell::AppPaths& paths,
                                                         const ConnectionOptions& options);

} // namespace tarn::database::sessions
