/*
 * Collects consecutive writes into one transaction and holds their answers back until it has
 * ended. For each call a statement is prepared, run inside the open group and added; the commit
 * then settles all waiting calls at once. SQLite's autocommit state tells whether the transaction
 * still exists.
 */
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

WriteGroup::Prepared WriteGroup::prepare(Connection& connection, std::string_view sql,
                                         std::span<const Json> values) {
    if (in_transaction(connection) && !open_) {
        return {};
    }
    // Cleared before preparing, because the authorizer reports to note_action while SQLite
    // prepares the statement.
    changes_rows_ = false;
    changes_before_ = sqlite3_total_changes64(connection.raw());
    auto statement = platform::sqlite::prepare_bound(connection, sql, values);
    if (!statement) {
        return {};
    }
    return {std::move(*statement), changes_rows_};
}

Status WriteGroup::begin(Connection& connection) {
    TARN_CHECK(connection.execute_script("BEGIN"));
    open_ = true;
    return {};
}

void WriteGroup::add(Connection& connection, std::unique_ptr<GroupMember> member) {
    // An INSERT OR FAIL that adds two rows and fails on the third moves the count from 10 to 12,
    // so it counts as a write although it failed.
    const bool wrote =
        member->succeeded() || sqlite3_total_changes64(connection.raw()) != changes_before_;
    waiting_.push_back(Waiting{std::move(member), wrote});
    if (!in_transaction(connection)) {
        answer_all(true);
    }
}

void WriteGroup::commit(Connection& connection) {
    if (!open_) {
        return;
    }
    if (connection.execute_script("COMMIT")) {
        answer_all(false);
        return;
    }
    // A failed COMMIT can leave the transaction open, as when the database is busy, or already
    // rolled back; ROLLBACK is valid only in the first case.
    if (in_transaction(connection)) {
        (void)connection.execute_script("ROLLBACK");
    }
    answer_all(true);
}

void WriteGroup::answer_all(bool run_again) {
    open_ = false;
    auto waiting = std::exchange(waiting_, {});
    // All reruns finish before the first answer goes out. A failed call that left no rows keeps
    // its first outcome.
    for (auto& call : waiting) {
        if (run_again && call.wrote) {
            call.member->run_alone();
        }
    }
    for (auto& call : waiting) {
        call.member->answer();
    }
}

} // namespace tarn::database::sessions
