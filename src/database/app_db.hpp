#pragma once

#include <filesystem>

#include "database/prepare_result.hpp"
#include "platform/result.hpp"

namespace tarn::app_db {

// Opens a connection of its own on `database` (created when missing), brings the schema up to
// date and, when the schema is then current, rebuilds the sync capture set-up. The connection
// is closed when the call ends; whatever committed before a failure stays. Calls in one process
// run one after the other; calls from several processes each apply what is still due.
Result<AppDbPrepareResult> app_db_prepare(const std::filesystem::path& database,
                                          bool allow_newer_migration_version);

}  // namespace tarn::app_db
