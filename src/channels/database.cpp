#include "channels/database.hpp"

#include "database/sessions/openers.hpp"

namespace tarn::channels {

Result<platform::sqlite::Connection> open_channel_database(const std::filesystem::path& path) {
    return database::sessions::open_sqlite_connection(
        path, {.busy_timeout = std::chrono::seconds(5),
               .create_if_missing = true,
               .foreign_keys = true,
               .journal_mode = platform::sqlite::JournalMode::Wal});
}

} // namespace tarn::channels
