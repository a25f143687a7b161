#pragma once

#include <filesystem>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::jobs {

// A fresh connection for one pass or command: busy time-out 5 seconds, created when missing,
// foreign keys on, journal mode WAL. Errors: those of database::sessions::open_sqlite_connection.
Result<platform::sqlite::Connection> open_dispatcher_connection(const std::filesystem::path& path);

} // namespace tarn::jobs
