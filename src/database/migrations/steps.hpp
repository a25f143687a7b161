#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "platform/try.hpp"

namespace tarn::database::migrations {

using platform::sqlite::Connection;

// Runs one statement without parameters after trimming it; an empty text touches nothing.
Status execute(Connection& connection, std::string_view sql);

// Creates `_migrations` when missing, outside any transaction.
Status ensure_migrations_table(Connection& connection);

// The highest recorded version, 0 when none is recorded.
Result<std::int64_t> current_migration_version(Connection& connection);

// True when the file holds a table, view or trigger of its own besides `_migrations`.
Result<bool> database_has_objects(Connection& connection);

// True when `version` has its row.
Result<bool> migration_recorded(Connection& connection, std::int64_t version);

// Records `version`; a version already recorded keeps its row.
Status record_migration_version(Connection& connection, std::int64_t version);

// Commits after a successful `outcome`, rolls back after a failed one, and answers the outcome
// unless the commit failed. A failed rollback is not reported: the first failure is.
template <class T> Result<T> finish_transaction(Connection& connection, Result<T> outcome) {
    if (!outcome) {
        (void)execute(connection, "ROLLBACK");
        return outcome;
    }
    TARN_CHECK(execute(connection, "COMMIT"));
    return outcome;
}

} // namespace tarn::database::migrations
