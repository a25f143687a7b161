#include "database/sessions/operations.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// Runs one statement of the page's on the session, whose connection the caller holds: not when
// the session (closed or replaced since it was looked up) or the page has ended, and interrupted
// once either ends or the time limit passes. `what` fronts the errors of an interruption.
template <class T>
Result<T> run_for_page(std::chrono::milliseconds limit, SqliteSession& session,
                       const std::string& id, platform::shell::Page* page, std::string_view what,
                       const std::function<Result<T>()>& run) {
    StatementInterruption interruption(session, page, limit);
    if (session.ended()) {
        return fail(not_found(id));
    }
    if (interruption.page_ended()) {
        return fail(fmt::format("{}: {}", what, kInterrupted));
    }
    auto done = run();
    if (!done && interruption.timed_out()) {
        return fail(ran_too_long(what, limit));
    }
    return done;
}

constexpr std::string_view kExecuteFailure = "Failed to execute SQLite statement";

SqliteExecuteResult execute_result(const ExecuteOutcome& outcome) {
    return SqliteExecuteResult{outcome.rows_affected, outcome.last_insert_id};
}

// sqlite_execute on a session whose connection the caller holds, with no group open.
Result<SqliteExecuteResult> execute_alone(std::chrono::milliseconds limit, SqliteSession& session,
                                          const std::string& id, std::string_view sql,
                                          std::span<const Json> values,
                                          platform::shell::Page* page) {
    return run_for_page<SqliteExecuteResult>(
        limit, session, id, page, kExecuteFailure, [&]() -> Result<SqliteExecuteResult> {
            TARN_TRY(outcome, execute_sql(session.connection, sql, values));
            return execute_result(outcome);
        });
}

constexpr std::string_view kSelectFailure = "Failed to select SQLite rows";

// The rows' JSON text as one string.
Result<std::string>
kept_rows(const std::function<Status(const std::function<void(std::string)>&)>& select) {
    std::string rows;
    TARN_CHECK(select([&rows](std::string part) { rows += part; }));
    return rows;
}

// A member's run alone: `run` on the call's own copies of its statement and values.
template <class T>
std::function<Result<T>()>
alone_later(std::string_view sql, std::span<const Json> values,
            std::function<Result<T>(const std::string&, std::span<const Json>)> run) {
    return [run = std::move(run), sql = std::string(sql),
            values = std::vector<Json>(values.begin(), values.end())] { return run(sql, values); };
}

void commit_writes(SqliteSession& session) {
    session.writes.commit(session.connection);
}

// The call's statement (WriteGroup::prepare). One that may join a group joins the session's open
// group, or one it opens whose commit is queued on the worker behind the calls waiting there now:
// the writes among them join the group, and any other call commits it before it runs. For a call
// that runs alone, `joins` is false and the open group has committed.
WriteGroup::Prepared join_writes(const std::shared_ptr<SqliteSession>& session,
                                 std::string_view sql, std::span<const Json> values) {
    auto& writes = session->writes;
    auto prepared = writes.prepare(session->connection, sql, values);
    if (prepared.joins && !writes.open() && writes.begin(session->connection)) {
        session->worker.post([session] {
            std::lock_guard lock(session->connection_mutex);
            commit_writes(*session);
        });
    }
    if (!prepared.joins || !writes.open()) {
        commit_writes(*session);
        prepared.joins = false;
    }
    return prepared;
}

} // namespace

Result<SqliteOpenResult> sqlite_open(SqliteSessionManager& sessions,
                                     const platform::shell::AppPaths& paths, std::string_view path,
                                     std::optional<std::string> stale_session_replacement_key,
                                     boost::asio::any_io_executor worker_executor) {
    TARN_TRY(file, resolve_sqlite_path(paths, path));
    TARN_TRY(connection, open_sqlite_connection(file, kSessionOptions));
    auto id = platform::random::new_uuid_v4();
    auto session = std::make_shared<SqliteSession>(
        std::move(file), stale_session_replacement_key, std::move(connection),
        platform::shell::Worker(std::move(worker_executor)));
    session->connection.set_authorizer(
        [&writes = session->writes](int action, const char* first, const char* second) {
            writes.note_action(action);
            return refuse_session_action(action, first, second);
        });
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

void sqlite_select(SqliteSessionManager& sessions, const std::string& session_id,
                   std::string_view sql, std::span<const Json> values, platform::shell::Page* page,
                   RowsAnswer answer) {
    auto session = sessions.get_session(session_id);
    if (!session) {
        answer.end(fail(not_found(session_id)));
        return;
    }
    std::lock_guard lock(session->connection_mutex);
    const auto limit = sessions.statement_time_limit();
    auto prepared = join_writes(session, sql, values);
    auto& statement = prepared.statement;
    if (!prepared.joins) {
        // No statement: inside the page's own transaction it is first prepared here, and one
        // that could not be prepared is prepared again for its error.
        answer.end(run_for_page<void>(limit, *session, session_id, page, kSelectFailure, [&] {
            return statement ? select_prepared(*statement, answer.write)
                             : select_sql(session->connection, sql, values, answer.write);
        }));
        return;
    }
    auto rows = run_for_page<std::string>(limit, *session, session_id, page, kSelectFailure, [&] {
        return kept_rows([&](const auto& write) { return select_prepared(*statement, write); });
    });
    auto alone = alone_later<std::string>(
        sql, values, [limit, &session = *session, session_id](const auto& sql, auto values) {
            return run_for_page<std::string>(
                limit, session, session_id, nullptr, kSelectFailure, [&] {
                    return kept_rows([&](const auto& write) {
                        return select_sql(session.connection, sql, values, write);
                    });
                });
        });
    auto give = [answer = std::move(answer)](Result<std::string> kept) mutable {
        if (!kept) {
            answer.end(fail(std::move(kept.error())));
            return;
        }
        answer.write(std::move(*kept));
        answer.end({});
    };
    session->writes.add(
        session->connection,
        std::make_unique<Member<std::string>>(std::move(rows), std::move(alone), std::move(give)));
}

void sqlite_execute(SqliteSessionManager& sessions, const std::string& session_id,
                    std::string_view sql, std::span<const Json> values, platform::shell::Page* page,
                    ExecuteAnswer answer) {
    auto session = sessions.get_session(session_id);
    if (!session) {
        answer(fail(not_found(session_id)));
        return;
    }
    std::lock_guard lock(session->connection_mutex);
    const auto limit = sessions.statement_time_limit();
    auto prepared = join_writes(session, sql, values);
    if (!prepared.joins) {
        // It runs as statements of its own: a script, or one that VACUUM or a schema change
        // must not find prepared.
        prepared.statement.reset();
        answer(execute_alone(limit, *session, session_id, sql, values, page));
        return;
    }
    auto outcome = run_for_page<SqliteExecuteResult>(
        limit, *session, session_id, page, kExecuteFailure, [&]() -> Result<SqliteExecuteResult> {
            TARN_TRY(done, execute_prepared(session->connection, *prepared.statement));
            return execute_result(done);
        });
    auto alone = alone_later<SqliteExecuteResult>(
        sql, values, [limit, &session = *session, session_id](const auto& sql, auto values) {
            return execute_alone(limit, session, session_id, sql, values, nullptr);
        });
    session->writes.add(session->connection,
                        std::make_unique<Member<SqliteExecuteResult>>(
                            std::move(outcome), std::move(alone), std::move(answer)));
}

void sqlite_close(SqliteSessionManager& sessions, const std::string& session_id) {
    if (auto session = sessions.get_session(session_id)) {
        std::lock_guard lock(session->connection_mutex);
        commit_writes(*session);
    }
    sessions.remove_session(session_id);
}

} // namespace tarn::database::sessions
