#include "database/migrations/prepare.hpp"

#include <fmt/format.h>

#include "database/migrations/fresh_schema.hpp"
#include "database/migrations/split.hpp"
#include "database/migrations/steps.hpp"
#include "database/migrations/versions.hpp"

namespace tarn::app_db::migrations {

namespace {

Status run_statements(Connection& connection, std::span<const std::string_view> statements) {
    for (std::string_view sql : statements) {
        if (auto done = execute(connection, sql); !done) {
            return done;
        }
    }
    return {};
}

Status apply_fresh_baseline_inner(Connection& connection) {
    for (const std::string& sql : split_sql_statements(fresh_install_schema())) {
        if (auto done = execute(connection, sql); !done) {
            return done;
        }
    }
    for (std::int64_t version : baseline_versions()) {
        if (auto recorded = record_migration_version(connection, version); !recorded) {
            return recorded;
        }
    }
    return {};
}

// The schema and its baseline version rows commit together or not at all.
Status apply_fresh_baseline(Connection& connection) {
    if (auto begun = execute(connection, "BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    return finish_transaction(connection, apply_fresh_baseline_inner(connection));
}

Result<AppDbPrepareResult> apply_fresh_database(Connection& connection) {
    if (auto baseline = apply_fresh_baseline(connection); !baseline) {
        return fail(std::move(baseline.error()));
    }
    AppDbPrepareResult result;
    result.fresh_baseline_applied = true;
    const auto baseline = baseline_versions();
    result.applied_migrations.assign(baseline.begin(), baseline.end());
    auto applied = apply_pending_statement_migrations(connection, BASELINE_VERSION);
    if (!applied) {
        return fail(std::move(applied.error()));
    }
    result.applied_migrations.insert(result.applied_migrations.end(), applied->begin(),
                                     applied->end());
    auto version = current_migration_version(connection);
    if (!version) {
        return fail(std::move(version.error()));
    }
    result.current_version = *version;
    return result;
}

Result<AppDbPrepareResult> upgrade_database(Connection& connection, std::int64_t version) {
    auto applied = apply_pending_statement_migrations(connection, version);
    if (!applied) {
        return fail(std::move(applied.error()));
    }
    auto current = current_migration_version(connection);
    if (!current) {
        return fail(std::move(current.error()));
    }
    return AppDbPrepareResult{*current, false, false, std::move(*applied)};
}

AppDbPrepareResult legacy_required(std::int64_t version) {
    return AppDbPrepareResult{version, true, false, {}};
}

}  // namespace

Status apply_statement_migration(Connection& connection, const StatementMigration& migration) {
    if (migration.foreign_keys_off) {
        if (auto off = execute(connection, "PRAGMA foreign_keys=OFF"); !off) {
            return off;
        }
    }
    if (auto begun = execute(connection, "BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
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
        if (auto done = apply_statement_migration(connection, migration); !done) {
            return fail(std::move(done.error()));
        }
        applied.push_back(migration.version);
    }
    return applied;
}

Result<AppDbPrepareResult> prepare_app_database_with_options(Connection& connection,
                                                             const PrepareOptions& options) {
    if (auto created = ensure_migrations_table(connection); !created) {
        return fail(std::move(created.error()));
    }
    auto version = current_migration_version(connection);
    if (!version) {
        return fail(std::move(version.error()));
    }
    auto has_objects = database_has_objects(connection);
    if (!has_objects) {
        return fail(std::move(has_objects.error()));
    }
    if (*version == 0) {
        return *has_objects ? legacy_required(0) : apply_fresh_database(connection);
    }
    if (*version < LOWEST_CONTINUED_VERSION) {
        return legacy_required(*version);
    }
    if (*version <= HIGHEST_KNOWN_VERSION) {
        return upgrade_database(connection, *version);
    }
    if (options.allow_newer_migration_version) {
        return AppDbPrepareResult{*version, false, false, {}};
    }
    return fail(fmt::format("Database migration version {} is newer than this app supports ({})",
                            *version, HIGHEST_KNOWN_VERSION));
}

}  // namespace tarn::app_db::migrations
