/*
 * Builds and inspects real SQLite files for the database tests. SQLite results pass through one
 * helper that turns an error into an exception, so callers work with plain values. The query
 * helpers return rows as text, and the schema, layout and version helpers are built on them. The
 * version-68 file is derived from the current fresh schema by leaving out or rewriting what later
 * steps add, then filled with versions and sample rows; migrate_up_to can carry it further from
 * there.
 */
#include "database_fixture.hpp"

#include <chrono>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>
#include <sqlite3.h>

#include "database/migrations/fresh_schema.hpp"
#include "database/migrations/prepare.hpp"
#include "database/migrations/split.hpp"
#include "database/migrations/statement_migrations.hpp"
#include "database/migrations/steps.hpp"
#include "database/migrations/versions.hpp"

namespace tarn::database::testing {

namespace {

// Unwraps a result or throws with `what` in front of the error text. The constexpr branch lets it
// serve results without a value too, where there is nothing to return.
template <class T> T must(Result<T> result, std::string_view what) {
    if (!result) {
        throw std::runtime_error(fmt::format("{}: {}", what, result.error()));
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// Version 69 admitted extension triggers into the job table: its version-68 form is the fresh
// one without them.
std::string version_68_form(std::string_view statement) {
    // The separator is part of the match, so the list stays valid SQL: "'manual',
    // 'extension.trigger')" becomes "'manual')". The name must therefore follow another entry to
    // be found.
    constexpr std::string_view added = ", 'extension.trigger'";
    std::string text(statement);
    // After an erase the following text moves to the same position, so the search goes on from
    // there.
    for (auto at = text.find(added); at != std::string::npos; at = text.find(added, at)) {
        text.erase(at, added.size());
    }
    return text;
}

// What migrations 69 and 70 add, so the version-68 file does not have it yet.
bool added_after_version_68(std::string_view statement) {
    // Matches the text anywhere in the statement, so objects that merely refer to these names are
    // left out too. The job table spells its trigger kind with a dot, not an underscore, so it is
    // kept and goes through version_68_form instead. The space after idx_conversations_updated
    // keeps longer index names from matching.
    return statement.find("extension_trigger") != std::string_view::npos ||
           statement.find("idx_conversations_pinned_updated") != std::string_view::npos ||
           statement.find("idx_conversations_updated ") != std::string_view::npos;
}

// Tests rely on these rows: there are three jobs, and job-cron has a destination, a dispatch and a
// delivery attempt behind it, so a rebuild of the job table has dependent rows to preserve.
// Conversation c-3 names a bot that has no row. Parents come before the rows that refer to them.
constexpr std::string_view version_68_rows = R"sql(
INSERT INTO bots (id, name, data_protection_enabled, data_protection_tool_outputs_enabled)
VALUES ('bot-1', 'Careful', 1, 1), ('bot-2', 'Half', 1, 0);
INSERT INTO sessions (id, kind) VALUES ('s-1', 'chat');
INSERT INTO conversations (id, title, bot_id, session_id, updated_at)
VALUES ('c-1', 'With careful bot', 'bot-1', 's-1', '2024-01-02T03:04:05.000Z'),
       ('c-2', 'With half bot', 'bot-2', NULL, '2024-01-02T03:04:05.000Z'),
       ('c-3', 'Bot is gone', 'bot-deleted', NULL, '2024-01-02T03:04:05.000Z'),
       ('c-4', 'No bot', NULL, NULL, '2024-01-02T03:04:05.000Z');
INSERT INTO messages (id, conversation_id, role, content, sequence)
VALUES ('m-1', 'c-1', 'user', 'written before chat search existed', 1);
INSERT INTO channels (id, name, platform) VALUES ('ch-1', 'Team', 'telegram');
INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, cron_expression, run_at, payload_json, created_at, updated_at)
VALUES ('job-cron', 'Daily', 'prompt', 'cron', '5 7 * * *', NULL, '{"prompt":"hi"}', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'),
       ('job-once', 'Once', 'playbook', 'once', NULL, '2024-05-01T10:00:00.000Z', '{}', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'),
       ('job-manual', 'By hand', 'prompt', 'manual', NULL, NULL, '{}', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z');
INSERT INTO scheduled_job_destinations (id, job_id, kind) VALUES ('job-cron:in_app', 'job-cron', 'in_app');
INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, scheduled_for)
VALUES ('dispatch-1', 'job-cron', 'Daily', 'prompt', '2024-01-02T07:05:00.000Z');
INSERT INTO scheduled_job_delivery_attempts (id, dispatch_id, destination_id, destination_kind, status)
VALUES ('attempt-1', 'dispatch-1', 'job-cron:in_app', 'in_app', 'delivered');
)sql";

} // namespace

// Creates the file when it does not exist yet, which the version-68 builder and the fresh install
// tests depend on.
Connection open_database(const std::filesystem::path& file) {
    platform::sqlite::OpenOptions options;
    options.busy_timeout = std::chrono::seconds(10);
    options.journal_mode = platform::sqlite::JournalMode::Wal;
    return must(Connection::open(file, options), fmt::format("open {}", file.string()));
}

void exec(Connection& connection, std::string_view sql) {
    // The SQL itself serves as the label, so a failure shows the script that caused it.
    must(connection.execute_script(sql), sql);
}

std::vector<Row> query_rows(Connection& connection, std::string_view sql) {
    auto statement = must(connection.prepare(sql), sql);
    std::vector<Row> rows;
    // step answers true while there is a row and false at the end; an error throws from must.
    while (must(statement.step(), sql)) {
        Row row;
        for (int column = 0; column < statement.column_count(); ++column) {
            // The type is asked before the text, because reading a value as text may convert it.
            // Numbers become text as well, so 78 reads as "78", and a stored text NULL looks the
            // same as a null value.
            row.emplace_back(statement.column_type(column) == SQLITE_NULL
                                 ? "NULL"
                                 : std::string(statement.column_text(column)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::int64_t query_int(Connection& connection, std::string_view sql) {
    auto statement = must(connection.prepare(sql), sql);
    // Only the first row is read; a query without rows throws instead of passing for 0.
    if (!must(statement.step(), sql)) {
        throw std::runtime_error(fmt::format("no row from {}", sql));
    }
    return statement.column_int64(0);
}

std::vector<Row> schema_entries(Connection& connection) {
    return query_rows(connection,
                      "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
}

std::vector<std::string> object_names(Connection& connection, std::string_view type) {
    std::vector<std::string> names;
    // The type goes into the SQL unescaped, so pass a plain literal such as "table". The filter
    // drops names that begin with sqlite, for instance sqlite_sequence.
    for (auto& row :
         query_rows(connection, fmt::format("SELECT name FROM sqlite_schema WHERE type = '{}' "
                                            "AND name NOT LIKE 'sqlite%' ORDER BY name",
                                            type))) {
        names.push_back(std::move(row[0]));
    }
    return names;
}

std::vector<Row> column_layout(Connection& connection) {
    std::vector<Row> layout;
    for (const auto& table : object_names(connection, "table")) {
        for (auto& column :
             query_rows(connection, fmt::format("PRAGMA table_info(\"{}\")", table))) {
            // table_info does not say which table a column belongs to, so the table name is put in
            // front of each row.
            column.insert(column.begin(), table);
            layout.push_back(std::move(column));
        }
    }
    return layout;
}

std::vector<std::int64_t> recorded_versions(Connection& connection) {
    std::vector<std::int64_t> versions;
    for (const auto& row :
         query_rows(connection, "SELECT version FROM _migrations ORDER BY version")) {
        versions.push_back(std::stoll(row[0]));
    }
    return versions;
}

// Both ends are included, so 76 to 78 gives three versions; a first above last gives an empty
// list.
std::vector<std::int64_t> version_range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> versions;
    for (std::int64_t version = first; version <= last; ++version) {
        versions.push_back(version);
    }
    return versions;
}

std::vector<std::int64_t> fresh_install_versions() {
    std::vector<std::int64_t> versions;
    // Leaving out two of 78 versions gives 76 entries, in ascending order.
    for (std::int64_t version : version_range(1, 78)) {
        if (version != 27 && version != 51) {
            versions.push_back(version);
        }
    }
    return versions;
}

void create_version_68_database(const std::filesystem::path& file) {
    auto connection = open_database(file);
    must(migrations::ensure_migrations_table(connection), "create _migrations");
    // Schema, version rows and sample data go in as one transaction. If a statement throws, the
    // connection closes without a commit and the file keeps only the version table created before.
    exec(connection, "BEGIN IMMEDIATE");
    for (const auto& statement :
         migrations::split_sql_statements(migrations::fresh_install_schema())) {
        if (added_after_version_68(statement)) {
            continue;
        }
        exec(connection, version_68_form(statement));
    }
    // Records the baseline versions up to the lowest one that a preparation can continue from. A
    // later preparation then sees an existing file at that version and applies the steps after it,
    // not a fresh install.
    for (std::int64_t version : migrations::baseline_versions()) {
        if (version <= migrations::LOWEST_CONTINUED_VERSION) {
            must(migrations::record_migration_version(connection, version), "record version");
        }
    }
    exec(connection, version_68_rows);
    exec(connection, "COMMIT");
}

void migrate_up_to(Connection& connection, std::int64_t version) {
    // Hands over each migration up to the limit in list order, without looking at the recorded
    // versions itself. The caller has to start from a file where these steps are still due.
    for (const auto& migration : migrations::statement_migrations()) {
        if (migration.version <= version) {
            must(migrations::apply_statement_migration(connection, migration),
                 fmt::format("migration {}", migration.version));
        }
    }
}

} // namespace tarn::database::testing
