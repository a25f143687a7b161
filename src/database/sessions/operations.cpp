#include "database/sessions/operations.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include <sqlite3.h>

#include <fmt/format.h>

#include "database/sessions/openers.hpp"
#include "database/sessions/paths.hpp"
#include "database/sessions/session_authorizer.hpp"
#include "database/sessions/statement_interruption.hpp"
#include "database/sessions/statements.hpp"
#include "platform/log/logger.hpp"
#include "platform/random/uuid.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {

namespace {

const ConnectionOptions kSessionOptions{
    .busy_timeout = std::chrono::seconds(5),
    .create_if_missing = true,
    .foreign_keys = true,
    .journal_mode = platform::sqlite::JournalMode::Wal,
    // The path was checked to lie inside the application folder, link by link.
    .follow_links = false,
};

// SQLite's own text for an interrupted statement.
const char* const kInterrupted = sqlite3_errstr(SQLITE_INTERRUPT);

// The error of a statement the time limit ended.
std::string ran_too_long(std::string_view what, std::chrono::milliseconds limit) {
    return fmt::format("{}: {}: it ran longer than {} s", what, kInterrupted,
                       std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

std::string not_found(const std::string& id) {
    return fmt::format("SQLite session {} not found", id);
}

Result<std::shared_ptr<SqliteSession>> find_session(const SqliteSessionManager& sessions,
                                                    const std::string& id) {
    if (auto session = sessions.get_session(id)) {
        return session;
    }
    return fail(not_found(id));
}

} // namespace

Result<SqliteOpenResult> sqlite_open(SqliteSessionManager& sessions,
                                     const platform::shell::AppPaths& paths, std::string_view path,
                                     std::optional<std::string> stale_session_replacement_key,
                                     boost::asio::any_io_executor worker_executor) {
    TARN_TRY(file, resolve_sqlite_path(paths, path));
    TARN_TRY(connection, open_sqlite_connection(file, kSessionOptions));
    connection.set_authorizer(&refuse_session_action);
    auto id = platform::random::new_uuid_v4();
    auto session = std::make_shared<SqliteSession>(
        std::move(file), stale_session_replacement_key, std::move(connection),
        platform::shell::Worker(std::move(worker_executor)));
    if (!stale_session_replacement_key) {
        sessions.insert_session(id, std::move(session));
        return SqliteOpenResult{std::move(id)};
    }
    const auto closed = sessions.insert_session_replacing_key(*stale_session_replacement_key, id,
                                                              std::move(session));
    if (closed > 0) {
        TARN_LOG_WARN(kSessionLogTarget,
                      "Closed {} stale SQLite frontend session(s) for reopened database.", closed);
    }
    return SqliteOpenResult{std::move(id)};
}

Status sqlite_select(SqliteSessionManager& sessions, const std::string& session_id,
                     std::string_view sql, std::span<const Json> values,
                     const std::function<void(std::string)>& write, platform::shell::Page* page) {
    TARN_TRY(session, find_session(sessions, session_id));
    std::lock_guard lock(session->connection_mutex);
    const auto limit = sessions.statement_time_limit();
    StatementInterruption interruption(*session, page, limit);
    // Closed or replaced since it was looked up.
    if (session->ended()) {
        return fail(not_found(session_id));
    }
    if (interruption.page_ended()) {
        return fail(fmt::format("Failed to select SQLite rows: {}", kInterrupted));
    }
    auto selected = select_sql(session->connection, sql, values, write);
    if (!selected && interruption.timed_out()) {
        return fail(ran_too_long("Failed to select SQLite rows", limit));
    }
    return selected;
}

Result<SqliteExecuteResult> sqlite_execute(SqliteSessionManager& sessions,
                                           const std::string& session_id, std::string_view sql,
                                           std::span<const Json> values,
                                           platform::shell::Page* page) {
    TARN_TRY(session, find_session(sessions, session_id));
    std::lock_guard lock(session->connection_mutex);
    const auto limit = sessions.statement_time_limit();
    StatementInterruption interruption(*session, page, limit);
    // Closed or replaced since it was looked up.
    if (session->ended()) {
        return fail(not_found(session_id));
    }
    if (interruption.page_ended()) {
        return fail(fmt::format("Failed to execute SQLite statement: {}", kInterrupted));
    }
    auto executed = execute_sql(session->connection, sql, values);
    if (!executed && interruption.timed_out()) {
        return fail(ran_too_long("Failed to execute SQLite statement", limit));
    }
    TARN_TRY(outcome, std::move(executed));
    return SqliteExecuteResult{outcome.rows_affected, outcome.last_insert_id};
}

void sqlite_close(SqliteSessionManager& sessions, const std::string& session_id) {
    sessions.remove_session(session_id);
}

} // namespace tarn::database::sessions
