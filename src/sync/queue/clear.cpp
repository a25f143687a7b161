/*
 * Deletes entries from sync_change_queue, either all of them or those that match given triples of
 * key, version and time. Both targeted deletes build their condition with append_match, so they
 * agree on what counts as the same entry. Because version and time must match too, an entry that
 * now holds a newer change for the same key stays queued.
 */
#include "sync/queue/clear.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "platform/sqlite/values.hpp"
#include "sync/sql/sql_value.hpp"

namespace tarn::sync::queue {

using platform::sqlite::Connection;
using sql::bind_json_value;
using sql::BoundSql;

namespace {

void append_match(BoundSql& query, std::string_view record_key, std::int64_t row_version,
                  std::string_view changed_at) {
    query << "(record_key = ";
    bind_json_value(query, Json(std::string(record_key)));
    query << " AND row_version = ";
    // A row_version of -3 is bound as 0, so it matches an entry stored at 0.
    bind_json_value(query, Json(std::max<std::int64_t>(row_version, 0)));
    query << " AND changed_at = ";
    bind_json_value(query, Json(std::string(changed_at)));
    query << ")";
}

} // namespace

Status clear_all_queued_changes(Connection& connection) {
    if (auto done = connection.execute_script("DELETE FROM sync_change_queue"); !done) {
        return fail(fmt::format("Failed to clear queued sync changes: {}", done.error()));
    }
    return {};
}

Status clear_queued_changes(Connection& connection, std::span<const QueuedChangeMatch> matches) {
    // Without this return the statement would end in a bare WHERE, which SQLite rejects.
    if (matches.empty()) {
        return {};
    }
    BoundSql query;
    query << "DELETE FROM sync_change_queue WHERE ";
    bool first = true;
    for (const auto& match : matches) {
        // Two matches give one bracketed group, OR, and a second group; the first gets no OR
        // before it.
        if (!first) {
            query << " OR ";
        }
        first = false;
        append_match(query, match.record_key, match.row_version, match.changed_at);
    }
    if (auto done = platform::sqlite::run_bound(connection, query.sql, query.values); !done) {
        return fail(fmt::format("Failed to clear queued sync changes: {}", done.error()));
    }
    return {};
}

Status delete_queued_change(Connection& connection, std::string_view record_key,
                            std::int64_t row_version, std::string_view changed_at) {
    BoundSql query;
    query << "DELETE FROM sync_change_queue WHERE ";
    append_match(query, record_key, row_version, changed_at);
    return platform::sqlite::run_bound(connection, query.sql, query.values);
}

} // namespace tarn::sync::queue
