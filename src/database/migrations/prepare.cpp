/*
 * Brings a database file to the schema the program works with, choosing a path by comparing the
 * version recorded in the file with a few fixed bounds. An empty file gets the baseline script and
 * its version rows in one transaction, then the statement migrations above the baseline. A file in
 * the continued range gets just the migrations it lacks. The version is first read outside the
 * write lock, so that read merely picks the path; each transaction looks again once BEGIN
 * IMMEDIATE has given it the lock, and false from an inner function means the second look found
 * the work already done.
 */
#include "database/migrations/prepare.hpp"

#include <optional>

#include <fmt/format.h>

#include "database/migrations/fresh_schema.hpp"
#include "database/migrations/split.hpp"
#include "database/migrations/steps.hpp"
#include "database/migrations/versions.hpp"
#include "platform/try.hpp"

namespace tarn::database::migrations {

namespace {

// Each element goes to execute whole rather than through split_sql_statements, because the trigger
// bodies among the migrations hold semicolons and would be cut apart there. The first failing
// statement ends the run.
Status run_statements(Connection& connection, std::span<const std::string_view> statements) {
    for (std::string_view sql : statements) {
        TARN_CHECK(execute(connection, sql));
    }
    return {};
}

// Under the write lock, so a preparation that chose the fresh install while another one was
// building it finds the file no longer empty and builds nothing.
Result<bool> apply_fresh_baseline_inner(Connection& connection) {
    TARN_TRY(recorded, current_migration_version(connection));
    TARN_TRY(has_objects, database_has_objects(connection));
    // Either sign is enough: a file that has objects but no version row is not built over.
    if (recorded != 0 || has_objects) {
        return false;
    }
    for (const std::string& sql : split_sql_statements(fresh_install_schema())) {
        TARN_CHECK(execute(connection, sql));
    }
    for (std::int64_t version : baseline_versions()) {
        TARN_CHECK(record_migration_version(connection, version));
    }
    return true;
}

// The schema and its baseline version rows commit together or not at all. False when the file
// was no longer empty.
Result<bool> apply_fresh_baseline(Connection& connection) {
    // IMMEDIATE takes SQLite's write lock at the start, not at the first write, so the emptiness
    // check that follows cannot be outdated by another writer.
    TARN_CHECK(execute(connection, "BEGIN IMMEDIATE"));
    return finish_transaction(connection, apply_fresh_baseline_inner(connection));
}

// None when another preparation built the schema first.
Result<std::optional<AppDbPrepareResult>> apply_fresh_database(Connection& connection) {
    TARN_TRY(built, apply_fresh_baseline(connection));
    if (!built) {
        return std::nullopt;
    }
    AppDbPrepareResult result;
    result.fresh_baseline_applied = true;
    const auto baseline = baseline_versions();
    result.applied_migrations.assign(baseline.begin(), baseline.end());
    TARN_TRY(applied, apply_pending_statement_migrations(connection, BASELINE_VERSION));
    result.applied_migrations.insert(result.applied_migrations.end(), applied.begin(),
                                     applied.end());
    // Read back instead of taken from the list: a step that another preparation recorded is
    // missing from applied but still counts for the version.
    TARN_TRY(version, current_migration_version(connection));
    result.current_version = version;
    return result;
}

Result<AppDbPrepareResult> upgrade_database(Connection& connection, std::int64_t version) {
    TARN_TRY(applied, apply_pending_statement_migrations(connection, version));
    TARN_TRY(current, current_migration_version(connection));
    return AppDbPrepareResult{current, false, false, std::move(applied)};
}

// Under the write lock: a step another preparation recorded since the version was read is
// skipped (false).
Result<bool> apply_statement_migration_inner(Connection& connection,
                                             const StatementMigration& migration) {
    TARN_TRY(recorded, migration_recorded(connection, migration.version));
    if (recorded) {
        return false;
    }
    TARN_CHECK(run_statements(connection, migration.statements));
    TARN_CHECK(record_migration_version(connection, migration.version));
    return true;
}

// A successful answer with the legacy flag set, not an error, so the caller can tell it from a
// refusal.
AppDbPrepareResult legacy_required(std::int64_t version) {
    return AppDbPrepareResult{version, true, false, {}};
}

}  // namespace

Result<bool> apply_statement_migration(Connection& connection,
                                       const StatementMigration& migration) {
    if (migration.foreign_keys_off) {
        TARN_CHECK(execute(connection, "PRAGMA foreign_keys=OFF"));
    }
    TARN_CHECK(execute(connection, "BEGIN IMMEDIATE"));
    Result<bool> finished =
        finish_transaction(connection, apply_statement_migration_inner(connection, migration));
    if (!migration.foreign_keys_off) {
        return finished;
    }
    Status back_on = execute(connection, "PRAGMA foreign_keys=ON");
    if (finished && !back_on) {
        return fail(std::move(back_on.error()));
    }
    return finished;
}

Result<std::vector<std::int64_t>> apply_pending_statement_migrations(Connection& connection,
                                                                     std::int64_t version) {
    std::vector<std::int64_t> applied;
    for (const StatementMigration& migration : statement_migrations()) {
        // With version 72, the steps up to 72 are passed over and 73 is the first one tried.
        if (version >= migration.version) {
            continue;
        }
        TARN_TRY(done, apply_statement_migration(connection, migration));
        if (done) {
            applied.push_back(migration.version);
        }
    }
    return applied;
}

Result<AppDbPrepareResult> prepare_app_database_with_options(Connection& connection,
                                                             const PrepareOptions& options) {
    TARN_CHECK(ensure_migrations_table(connection));
    TARN_TRY(version, current_migration_version(connection));
    TARN_TRY(has_objects, database_has_objects(connection));
    if (version == 0) {
        // Objects without a recorded version: the file is neither empty nor placeable, so it is
        // answered as legacy with version 0.
        if (has_objects) {
            return legacy_required(0);
        }
        TARN_TRY(fresh, apply_fresh_database(connection));
        if (fresh) {
            return std::move(*fresh);
        }
        // Another preparation built the schema meanwhile: go on from what it recorded.
        return prepare_app_database_with_options(connection, options);
    }
    if (version < LOWEST_CONTINUED_VERSION) {
        return legacy_required(version);
    }
    // The highest known version itself also comes through here.
    if (version <= HIGHEST_KNOWN_VERSION) {
        return upgrade_database(connection, version);
    }
    if (options.allow_newer_migration_version) {
        return AppDbPrepareResult{version, false, false, {}};
    }
    return fail(fmt::format("Database migration version {} is newer than this app supports ({})",
                            version, HIGHEST_KNOWN_VERSION));
}

} // namespace tarn::database::migrations
