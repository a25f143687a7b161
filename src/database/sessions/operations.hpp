#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "database/sessions/records.hpp"
#include "database/sessions/session_manager.hpp"
#include "database/sessions/write_group.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/shell/page.hpp"
#include "platform/shell/paths.hpp"

// The interface's SQL sessions. Each runs on the caller's thread and holds the session's
// connection for the whole statement; a statement on a session that has been closed or replaced
// meanwhile does not start ("SQLite session {} not found").
namespace tarn::database::sessions {

inline constexpr std::string_view kSessionLogTarget = "sqlite.session";

// Opens a session on the file `path` names (a path or a "sqlite:" URL) with a 5 s busy timeout,
// foreign keys on and WAL; its worker runs on `worker_executor`. With a key, earlier sessions on
// the same file under the same key are closed, and a statement still running on them is
// interrupted. Errors: those of resolve_sqlite_path and open_sqlite_connection.
Result<SqliteOpenResult> sqlite_open(SqliteSessionManager& sessions,
                                     const platform::shell::AppPaths& paths, std::string_view path,
                                     std::optional<std::string> stale_session_replacement_key,
                                     boost::asio::any_io_executor worker_executor);

// Where a select's answer goes: the JSON text of its rows, in parts (select_sql), then its outcome.
struct RowsAnswer {
    std::function<void(std::string)> write;
    std::move_only_function<void(Status)> end;
};

// Runs a query of the page's, for a call queued on the session's worker. One that changes rows
// (INSERT ... RETURNING) and may join a group (WriteGroup::prepare) joins it as
// sqlite_execute's writes do: its rows are kept and handed on once the group has committed. Any
// other commits the session's open group first and hands its rows on as it runs. With a page,
// the statement is interrupted when the page ends, and does not start when it has ended: "Failed
// to select SQLite rows: interrupted". Errors: "SQLite session {} not found" and those of
// select_sql.
void sqlite_select(SqliteSessionManager& sessions, const std::string& session_id,
                   std::string_view sql, std::span<const Json> values, platform::shell::Page* page,
                   RowsAnswer answer);

using ExecuteAnswer = std::move_only_function<void(Result<SqliteExecuteResult>)>;

// Runs the statements of `sql` on the session, for a call queued on the session's worker, and
// gives their outcome to `answer`. A write that may join a group (WriteGroup::prepare) runs
// in the session's open group, or opens one whose commit is queued on the worker behind the calls
// waiting there now; its caller is answered once the group has committed. Anything else commits
// the open group first and then runs alone. Each caller gets the answer a call of its own would
// have got. With a page, as for sqlite_select: "Failed to execute SQLite statement:
// interrupted". Errors: "SQLite session {} not found" and those of execute_sql.
void sqlite_execute(SqliteSessionManager& sessions, const std::string& session_id,
                    std::string_view sql, std::span<const Json> values, platform::shell::Page* page,
                    ExecuteAnswer answer);

// Commits the session's open group first. An unknown id is no error.
void sqlite_close(SqliteSessionManager& sessions, const std::string& session_id);

} // namespace tarn::database::sessions
