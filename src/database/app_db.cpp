#include "database/app_db.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "database/migrations/prepare.hpp"
#include "database/migrations/versions.hpp"
#include "database/sessions/openers.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/try.hpp"

namespace tarn::database {

namespace {

using platform::sqlite::Connection;

// A file left for the legacy chain, or one written by a newer build, gets no current-schema step.
bool schema_is_current(const AppDbPrepareResult& result) {
    return !result.legacy_migrations_required &&
           result.current_version <= migrations::HIGHEST_KNOWN_VERSION;
}

} // namespace

Result<AppDbPrepareResult> app_db_prepare(const std::filesystem::path& database,
                                          bool allow_newer_migration_version,
                                          const CurrentSchemaStep& on_current_schema) {
    // One preparation at a time in this process; other processes meet it in SQLite's locks.
    static std::mutex preparing;
    std::lock_guard lock(preparing);
    TARN_TRY(connection, database::sessions::open_sqlite_connection(
                             database, {
                                           .busy_timeout = std::chrono::seconds(10),
                                           .create_if_missing = true,
                                           .foreign_keys = true,
                                           .journal_mode = platform::sqlite::JournalMode::Wal,
                                       }));
    TARN_TRY(result,
             migrations::prepare_app_database_with_options(
                 connection, {.allow_newer_migration_version = allow_newer_migration_version}));
    if (schema_is_current(result)) {
        TARN_CHECK(on_current_schema(connection));
    }
    return result;
}

} // namespace tarn::database
