/*
 * Answers two questions about sync_change_queue, how much is waiting and whether anything is,
 * without changing it. Both functions prepare one statement, step it once and put the same message
 * prefix on a failure of either call. The existence test is separate so that a caller who needs a
 * yes or no does not pay for the aggregates.
 */
#include "sync/queue/status.hpp"

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"

namespace tarn::sync::queue {

using platform::sqlite::Connection;

Result<QueuedChangeStatus> get_queued_change_status(Connection& connection) {
    auto statement = connection.prepare("SELECT\n"
                                        "COUNT(*) AS count,\n"
                                        "MIN(changed_at) AS earliest_changed_at,\n"
                                        "MAX(changed_at) AS latest_changed_at\n"
                                        "FROM sync_change_queue");
    if (!statement) {
        return fail(fmt::format("Failed to inspect queued sync status: {}", statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return fail(fmt::format("Failed to inspect queued sync status: {}", row.error()));
    }
    QueuedChangeStatus status;
    // An aggregate without GROUP BY yields one row even for an empty table, with count 0 and NULL
    // for both times.
    if (*row) {
        status.count = platform::sqlite::RowReader(*statement).integer_at(0).value_or(0);
        status.earliest_changed_at =
            platform::sqlite::RowReader(*statement).optional_text_at(1).value_or(std::nullopt);
        status.latest_changed_at =
            platform::sqlite::RowReader(*statement).optional_text_at(2).value_or(std::nullopt);
    }
    return status;
}

Result<bool> has_queued_changes(Connection& connection) {
    // LIMIT 1 stops at the first entry, so the cost does not grow with the queue; whether a row
    // came back is already the answer.
    auto statement = connection.prepare("SELECT 1 AS present FROM sync_change_queue LIMIT 1");
    if (!statement) {
        return fail(fmt::format("Failed to inspect queued sync changes: {}", statement.error()));
    }
    auto row = statement->step();
    if (!row) {
        return fail(fmt::format("Failed to inspect queued sync changes: {}", row.error()));
    }
    return *row;
}

} // namespace tarn::sync::queue
