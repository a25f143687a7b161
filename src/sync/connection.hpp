#pragma once

#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"
#include "database/sessions/openers.hpp"

namespace tarn::sync {

// 10 s busy timeout, create if missing, foreign keys on, WAL journal.
database::sessions::ConnectionOptions sync_connection_options();

// A new connection to the application database with the sync options; the opener's error is
// answered unchanged.
Result<platform::sqlite::Connection> open_sync_connection(const platform::shell::AppPaths& paths);

} // namespace tarn::sync
