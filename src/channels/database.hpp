#pragma once

#include <filesystem>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::channels {

// A fresh connection to the application database for one lookup, enqueue or outbox step: busy
// time-out 5 seconds, created when missing, foreign keys on, journal mode WAL. Errors: those of
// database::sessions::open_sqlite_connection.
Result<platform::sqlite::Connection> open_channel_database(const std::filesystem::path& path);

} // namespace tarn::channels
