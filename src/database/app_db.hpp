#pragma once

#include <filesystem>
#include <functional>

#include "database/prepare_result.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database {

// Runs on the prepared connection once the schema is current; the app passes the sync capture
// rebuild.
using CurrentSchemaStep = std::function<Status(platform::sqlite::Connection&)>;

// Opens a connection of its own on `database` (created when missing), brings the schema up to
// date and, when the schema is then current, runs `on_current_schema`. The connection is closed
// when the call ends; whatever committed before a failure stays. Calls in one process run one
// after the other; calls from several processes each apply what is still due.
Result<AppDbPrepareResult> app_db_prepare(const std::filesystem::path& database,
                                          bool allow_newer_migration_version,
                                          const CurrentSchemaStep& on_current_schema);

} // namespace tarn::database
