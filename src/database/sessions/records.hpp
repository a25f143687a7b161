#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "platform/json/record.hpp"

namespace tarn::sqlite_service {

// Answer of `sqlite_open`.
struct SqliteOpenResult {
    std::string session_id;
};

// Answer of `sqlite_execute`; `last_insert_id` is always filled by the command.
struct SqliteExecuteResult {
    std::uint64_t rows_affected = 0;
    std::optional<std::int64_t> last_insert_id;
};

}  // namespace tarn::sqlite_service

namespace tarn::json {

template <>
struct RecordFields<sqlite_service::SqliteOpenResult> {
    static constexpr auto list =
        std::make_tuple(field("sessionId", &sqlite_service::SqliteOpenResult::session_id));
};

template <>
struct RecordFields<sqlite_service::SqliteExecuteResult> {
    static constexpr auto list =
        std::make_tuple(field("rowsAffected", &sqlite_service::SqliteExecuteResult::rows_affected),
                        field("lastInsertId", &sqlite_service::SqliteExecuteResult::last_insert_id));
};

}  // namespace tarn::json
