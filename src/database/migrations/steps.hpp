#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::app_db::migrations {

using platform::sqlite::Connection;

// Runs one statement without parameters after trimming it; an empty text touches nothing.
Status execute(Connection& connection, std::string_view sql);

// Creates `_migrations` when missing, outside any transaction.
Status ensure_migrations_table(Connection& connection);

// The highest recorded version, 0 when none is recorded.
Result<std::int64_t> current_migration_version(Connection& connection);

// True when the file holds a table, view or trigger of its own besides `_migrations`.
Result<bool> database_has_objects(Connection& connection);

// Records `version`; a version already recorded keeps its row.
Status record_migration_version(Connection& connection, std::int64_t version);

// Commits after a successful `outcome`, rolls back after a failed one. A failed rollback is not
// reported: the first failure is.
Status finish_transaction(Connection& connection, Status outcome);

}  // namespace tarn::app_db::migrations
