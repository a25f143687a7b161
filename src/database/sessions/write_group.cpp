#include "database/sessions/write_group.hpp"

#include <sqlite3.h>

#include <utility>

#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::database::sessions {

namespace {

using platform::sqlite::Connection;

bool in_transaction(const Connection& connection) {
    return sqlite3_get_autocommit(connection.raw()) == 0;
}

} // namespace

void WriteGroup::note_action(int action) {
    changes_rows_ = changes_rows_ || action == SQLITE_INSERT || action == SQLITE_UPDATE ||
                    action == SQLITE_DELETE;
}

std::optional<platform::sqlite::Statement>
WriteGroup::prepare_member(Connection& connection, std::string_view sql,
                           std::span<const Json> values) {
    if (in_transaction(connection) && !open_) {
        return std::nullopt;
    }
    changes_rows_ = false;
    auto statement = platform::sqlite::prepare_bound(connection, sql, values);
    if (!statement || !changes_rows_) {
        return std::nullopt;
    }
    return std::move(*statement);
}

Status WriteGroup::begin(Connection& connection) {
    TARN_CHECK(connection.execute_script("BEGIN"));
    open_ = true;
    return {};
}

void WriteGroup::add(Connection& connection, std::string_view sql, std::span<const Json> values,
                     Result<SqliteExecuteResult> outcome, ExecuteAnswer answer,
                     const RunAlone& run_alone) {
    waiting_.push_back(Waiting{std::string(sql), std::vector<Json>(values.begin(), values.end()),
                               std::move(outcome), std::move(answer)});
    if (!in_transaction(connection)) {
        answer_all(&run_alone);
    }
}

void WriteGroup::commit(Connection& connection, const RunAlone& run_alone) {
    if (!open_) {
        return;
    }
    if (connection.execute_script("COMMIT")) {
        answer_all(nullptr);
        return;
    }
    if (in_transaction(connection)) {
        (void)connection.execute_script("ROLLBACK");
    }
    answer_all(&run_alone);
}

void WriteGroup::answer_all(const RunAlone* run_again) {
    open_ = false;
    auto waiting = std::exchange(waiting_, {});
    for (auto& call : waiting) {
        if (run_again && call.outcome) {
            call.outcome = (*run_again)(call.sql, call.values);
        }
    }
    for (auto& call : waiting) {
        call.answer(std::move(call.outcome));
    }
}

} // namespace tarn::database::sessions
