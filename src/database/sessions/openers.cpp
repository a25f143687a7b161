#include "database/sessions/openers.hpp"

#include <fmt/format.h>

#include "tool_support/platform_paths.hpp"
#include "database/sessions/paths.hpp"

namespace tarn::sqlite_service {

using platform::sqlite::Connection;

Result<Connection> open_sqlite_connection(const std::filesystem::path& path,
                                          const ConnectionOptions& options) {
    if (auto parent = ensure_parent_directory(path); !parent) {
        return fail(std::move(parent.error()));
    }
    auto connection = Connection::open(path, options);
    if (!connection) {
        return fail(
            fmt::format("Failed to open sqlite database {}: {}", path.string(), connection.error()));
    }
    return connection;
}

Result<Connection> open_app_connection(const platform::shell::AppPaths& paths,
                                       const ConnectionOptions& options) {
    auto path = platform_paths::app_database_path(paths);
    if (!path) {
        return fail(std::move(path.error()));
    }
    return open_sqlite_connection(*path, options);
}

}  // namespace tarn::sqlite_service
