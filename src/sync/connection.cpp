/*
 * Fixes one set of SQLite options for sync work and opens the application database with it, so
 * that connections opened through here wait, journal and enforce foreign keys alike.
 */
#include "sync/connection.hpp"

#include <chrono>

namespace tarn::sync {

database::sessions::ConnectionOptions sync_connection_options() {
    return {
        .busy_timeout = std::chrono::seconds(10),
        .create_if_missing = true,
        .foreign_keys = true,
        .journal_mode = platform::sqlite::JournalMode::Wal,
    };
}

Result<platform::sqlite::Connection> open_sync_connection(const platform::shell::AppPaths& paths) {
    return database::sessions::open_app_connection(paths, sync_connection_options());
}

} // namespace tarn::sync
