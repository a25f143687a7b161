#include "database/migrations/prepare.hpp"

#include <fmt/format.h>

#include "database/migrations/fresh_schema.hpp"
#include "database/migrations/split.hpp"
#include "database/migrations/steps.hpp"
#include "database/migrations/versions.hpp"
#include "platform/try.hpp"

namespace tarn::app_db::migrations {

namespace {

Status run_statements(Connection& connection, std::span<const std::string_view> statements) {
    for (std::string_view sql : statements) {
        TARN_CHECK(execute(connection, sql));
    }
    return {};
}

Status apply_fresh_baseline_inner(Connection& connection) {
    for (const std::string& sql : split_sql_statements(fresh_install_schema())) {
        TARN_CHECK(execute(connection, sql));
    }
    for (std::int64_t version : baseline_versions()) {
        TARN_CHECK(record_migration_version(connection, version));
    }
    return {};
}

// The schema and its baseline version rows commit together or not at all.
Status apply_fresh_baseline(Connection& connection) {
    TARN_CHECK(execute(connection, "BEGIN IMMEDIATE"));
    return finish_transaction(connection, apply_fresh_baseline_inner(connection));
}

Result<AppDbPrepareResult> apply_fresh_database(Connection& connection) {
    TARN_CHECK(apply_fresh_baseline(connection));
    AppDbPrepareResult result;
    result.fresh_baseline_applied = true;
    const auto baseline = baseline_versions();
    result.applied_migrations.assign(baseline.begin(), baseline.end());
    TARN_TRY(applied, apply_pending_statement_migrations(connection, BASELINE_VERSION));
    result.applied_migrations.insert(result.applied_migrations.end(), applied.begin(),
                                     applied.end());
    TARN_TRY(version, current_migration_version(connection));
    result.current_version = version;
    return result;
}

Result<AppDbPrepareResult> upgrade_database(Connection& connection, std::int64_t version) {
    TARN_TRY(applied, apply_pending_statement_migrations(connection, version));
    TARN_TRY(current, current_migration_version(connection));
    return AppDbPrepareResult{current, false, false, std::move(applied)};
}

AppDbPrepareResult legacy_required(std::int64_t version) {
    return AppDbPrepareResult{version, true, false, {}};
}

}  // namespace

Status apply_statement_migration(Connection& connection, const StatementMigration& migration) {
    if (migration.foreign_keys_off) {
        TARN_CHECK(execute(connection, "PRAGMA foreign_keys=OFF"));
    }
    TARN_CHECK(execute(connection, "BEGIN IMMEDIATE"));
    Status outcome = run_statements(connection, migration.statements);
    if (outcome) {
        outcome = record_migration_version(connection, migration.version);
    }
    Status finished = finish_transaction(connection, std::move(outcome));
    if (!migration.foreign_keys_off) {
        return finished;
    }
    Status back_on = execute(connection, "PRAGMA foreign_keys=ON");
    return finished ? back_on : finished;
}

Result<std::vector<std::int64_t>> apply_pending_statement_migrations(Connection& connection,
                                                                     std::int64_t version) {
    std::vector<std::int64_t> applied;
    for (const StatementMigration& migration : statement_migrations()) {
        if (version >= migration.version) {
            continue;
        }
        TARN_CHECK(apply_statement_migration(connection, migration));
        applied.push_back(migration.version);
    }
    return applied;
}

Result<AppDbPrepareResult> prepare_app_database_with_options(Connection& connection,
                                                             const PrepareOptions& options) {
    TARN_CHECK(ensure_migrations_table(connection));
    TARN_TRY(version, current_migration_version(connection));
    TARN_TRY(has_objects, database_has_objects(connection));
    if (version == 0) {
        return has_objects ? legacy_required(0) : apply_fresh_database(connection);
    }
    if (version < LOWEST_CONTINUED_VERSION) {
        return legacy_required(version);
    }
    if (version <= HIGHEST_KNOWN_VERSION) {
        return upgrade_database(connection, version);
    }
    if (options.allow_newer_migration_version) {
        return AppDbPrepareResult{version, false, false, {}};
    }
    return fail(fmt::format("Database migration version {} is newer than this app supports ({})",
                            version, HIGHEST_KNOWN_VERSION));
}

}  // namespace tarn::app_db::migrations
