#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/sessions/records.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::database::sessions {

using ExecuteAnswer = std::move_only_function<void(Result<SqliteExecuteResult>)>;
// Runs one statement alone, as a call of its own: for the writes of a transaction that was lost.
using RunAlone =
    std::function<Result<SqliteExecuteResult>(std::string_view sql, std::span<const Json> values)>;

// Consecutive writes of one session that share one transaction, and so one synced commit; every
// caller is answered, in the order they came, once the transaction has committed. A failing
// write keeps what SQLite keeps of a failing statement in any transaction, which is what its own
// commit would have kept: nothing of it, or under OR FAIL the rows it changed before failing.
// Used under the session's connection lock.
class WriteGroup {
public:
    // Told by the session's authorizer of every action of a statement being prepared.
    void note_action(int action);

    // The one statement of `sql`, bound to `values`, when it may join a group: it changes rows
    // (transaction control, pragmas and VACUUM, which must not run inside a transaction of ours,
    // never do), and the connection is in no transaction but the group's, so in none the page
    // holds. None otherwise, also when `sql` holds more than one statement or cannot be prepared.
    std::optional<platform::sqlite::Statement>
    prepare_member(platform::sqlite::Connection& connection, std::string_view sql,
                   std::span<const Json> values);

    bool open() const { return open_; }
    // Begins the group's transaction.
    Status begin(platform::sqlite::Connection& connection);

    // Keeps the answer of a call that came while the group is open, to be given after the
    // commit; a successful outcome is that of a member whose write the transaction holds. When
    // SQLite has rolled the whole transaction back (an interruption, a full disk, an I/O error),
    // the members kept so far run again alone, and every waiting caller is answered.
    void add(platform::sqlite::Connection& connection, std::string_view sql,
             std::span<const Json> values, Result<SqliteExecuteResult> outcome,
             ExecuteAnswer answer, const RunAlone& run_alone);
    // Commits the group and answers its callers; nothing when no group is open. When the commit
    // fails, the transaction is rolled back and the members run again alone, so each caller gets
    // what it would have got from a call of its own.
    void commit(platform::sqlite::Connection& connection, const RunAlone& run_alone);

private:
    struct Waiting {
        std::string sql;
        std::vector<Json> values;
        Result<SqliteExecuteResult> outcome;
        ExecuteAnswer answer;
    };

    // Ends the group and answers every caller; with `run_again`, the transaction is gone and the
    // members it held run again alone first.
    void answer_all(const RunAlone* run_again);

    bool open_ = false;
    std::vector<Waiting> waiting_;
    // Whether the statement prepared last changes rows, as its authorizer saw it.
    bool changes_rows_ = false;
};

} // namespace tarn::database::sessions
