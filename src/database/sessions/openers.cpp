/*
 * Opens SQLite connections for a given path or for the application database, the second going
 * through the first so that both prepare the folder and word their errors alike.
 */
#include "database/sessions/openers.hpp"

#include <fmt/format.h>

#include "database/sessions/paths.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {

using platform::sqlite::Connection;

Result<Connection> open_sqlite_connection(const std::filesystem::path& path,
                                          const ConnectionOptions& options) {
    // Must come before the open: SQLite can create a missing database file but not the folders
    // above it.
    TARN_CHECK(ensure_parent_directory(path));
    auto connection = Connection::open(path, options);
    if (!connection) {
        return fail(
            fmt::format("Failed to open sqlite database {}: {}", path.string(), connection.error()));
    }
    return connection;
}

Result<Connection> open_app_connection(const platform::shell::AppPaths& paths,
                                       const ConnectionOptions& options) {
    TARN_TRY(path, platform::shell::app_database_path(paths));
    return open_sqlite_connection(path, options);
}

} // namespace tarn::database::sessions
