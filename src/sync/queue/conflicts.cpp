/*
 * Reads the whole change queue into a map, so that a lookup by record key tells whether a local
 * change is pending and at which version, cursor and time. The first failure ends the load and
 * discards what has been collected.
 */
#include "sync/queue/conflicts.hpp"

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"

namespace tarn::sync::queue {

Result<QueuedConflictMap> load_queued_conflict_states(platform::sqlite::Connection& connection) {
    auto statement = connection.prepare(
        "SELECT record_key, row_version, base_cursor, changed_at FROM sync_change_queue");
    if (!statement) {
        return fail(fmt::format("Failed to inspect queued sync changes: {}", statement.error()));
    }
    QueuedConflictMap states;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return fail(fmt::format("Failed to inspect queued sync changes: {}", row.error()));
        }
        // A successful step without a row marks the end; an empty queue gets here at once and
        // answers an empty map.
        if (!*row) {
            return states;
        }
        const platform::sqlite::RowReader reader(*statement);
        auto key = reader.text_at(0);
        if (!key) {
            return fail(fmt::format("Missing queued record key: {}", key.error()));
        }
        auto changed_at = reader.text_at(3);
        if (!changed_at) {
            return fail(
                fmt::format("Missing queued changed_at for {}: {}", *key, changed_at.error()));
        }
        // If a key came up twice, the later row would replace the earlier one. An unreadable
        // number falls back to 0, while an unreadable key or time fails the load. The key is moved
        // only now because the message above still needs it.
        states.insert_or_assign(std::move(*key),
                                QueuedConflictState{
                                    .row_version = reader.integer_at(1).value_or(0),
                                    .base_cursor = reader.integer_at(2).value_or(0),
                                    .changed_at = std::move(*changed_at),
                                });
    }
}

} // namespace tarn::sync::queue
