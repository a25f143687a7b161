#pragma once

#include <cstdint>
#include <vector>

#include "database/migrations/statement_migrations.hpp"
#include "database/prepare_result.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database::migrations {

using platform::sqlite::Connection;

struct PrepareOptions {
    // A file recorded above the highest known version is then left as it is and answered
    // instead of refused.
    bool allow_newer_migration_version = false;
};

// Decides from the recorded version what the file needs and does it: a fresh schema, the
// pending statement migrations, nothing (legacy steps required) or a refusal. Every step that
// changes the schema commits on its own, so a failure keeps what was committed before it. Each
// step checks under the write lock that it is still due, so preparations of the same file in
// several processes apply every step once.
Result<AppDbPrepareResult> prepare_app_database_with_options(Connection& connection,
                                                             const PrepareOptions& options);

// Applies every statement migration above `version`, ascending, and answers those it applied;
// the first failure ends the run with the earlier migrations committed.
Result<std::vector<std::int64_t>> apply_pending_statement_migrations(Connection& connection,
                                                                     std::int64_t version);

// One migration in its own transaction, with its version row. False when the row was already
// there once the transaction held the write lock (another preparation applied it): then nothing
// is changed.
Result<bool> apply_statement_migration(Connection& connection, const StatementMigration& migration);

} // namespace tarn::database::migrations
