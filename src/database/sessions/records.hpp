/*
 * Defines the answers of the session commands as plain structs, each paired with a field table
 * that gives its members their JSON names, so a new member needs an entry in its table as well.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "platform/json/record.hpp"

namespace tarn::database::sessions {

// Answer of `sqlite_open`.
struct SqliteOpenResult {
    std::string session_id;
};

// Answer of `sqlite_execute`; `last_insert_id` is always filled by the command.
struct SqliteExecuteResult {
    std::uint64_t rows_affected = 0;
    std::optional<std::int64_t> last_insert_id;
};

} // namespace tarn::database::sessions

namespace tarn::json {

template <> struct RecordFields<database::sessions::SqliteOpenResult> {
    static constexpr auto list =
        std::make_tuple(field("sessionId", &database::sessions::SqliteOpenResult::session_id));
};

template <> struct RecordFields<database::sessions::SqliteExecuteResult> {
    // These texts are the JSON keys the receiver sees; renaming a C++ member leaves them
    // unchanged.
    static constexpr auto list = std::make_tuple(
        field("rowsAffected", &database::sessions::SqliteExecuteResult::rows_affected),
        field("lastInsertId", &database::sessions::SqliteExecuteResult::last_insert_id));
};

}  // namespace tarn::json
