/*
 * Looks up and records the cursor of a stored object by its digest in sync_objects. The lookup
 * leaves its optional empty when no row is visited, which keeps an unrecorded object apart from
 * one recorded at 0.
 */
#include "sync/queue/objects.hpp"

#include <algorithm>

#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::sync::queue {

using platform::sqlite::Connection;

Result<std::optional<std::int64_t>> get_object_cursor(Connection& connection,
                                                      std::string_view object_sha256) {
    std::optional<std::int64_t> cursor;
    const Json values[] = {Json(object_sha256)};
    TARN_CHECK(platform::sqlite::for_each_row(
        connection, "SELECT cursor FROM sync_objects WHERE object_sha256 = ?1", values,
        "Failed to load sync object",
        [&](const platform::sqlite::RowReader& row) -> Status {
            TARN_TRY(value, row.integer_at(0));
            cursor = value;
            return {};
        },
        1));
    return cursor;
}

Status record_object(Connection& connection, std::string_view object_sha256, std::int64_t cursor) {
    // The WHERE clause limits the update on conflict: an object stored at 0 and recorded at 12
    // moves to 12, and a later call with 15 leaves 12 in place without an error.
    return platform::sqlite::run_bound(
        connection,
        "INSERT INTO sync_objects (object_sha256, cursor) VALUES (?1, ?2) "
        "ON CONFLICT(object_sha256) DO UPDATE SET cursor = excluded.cursor "
        "WHERE sync_objects.cursor = 0",
        {Json(object_sha256), Json(std::max<std::int64_t>(cursor, 0))},
        "Failed to record sync object");
}

} // namespace tarn::sync::queue
