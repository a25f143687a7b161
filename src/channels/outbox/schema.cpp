#include "channels/outbox/schema.hpp"

#include <array>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::channels::outbox {

namespace {

struct LaterColumn {
    std::string_view name;
    std::string_view definition;
};

constexpr std::array<LaterColumn, 7> kLaterColumns{{
    {"content", "content TEXT"},
    {"kind", "kind TEXT NOT NULL DEFAULT 'message'"},
    {"payload_json", "payload_json TEXT"},
    {"delivery_attempt_id", "delivery_attempt_id TEXT"},
    {"context_conversation_id", "context_conversation_id TEXT"},
    {"delivered_parts", "delivered_parts INTEGER NOT NULL DEFAULT 0"},
    {"retry_at", "retry_at TEXT"},
}};

using ColumnNames = std::set<std::string, std::less<>>;

Result<ColumnNames> outbox_columns(platform::sqlite::Connection& connection) {
    ColumnNames present;
    TARN_CHECK(platform::sqlite::for_each_row(
        connection, "PRAGMA table_info(outbound_channel_messages)", std::span<const Json>(),
        "Failed to inspect outbox schema", [&](const platform::sqlite::RowReader& row) -> Status {
            if (auto name = row.text("name")) {
                present.insert(std::move(*name));
            }
            return {};
        }));
    return present;
}

} // namespace

Status ensure_outbox_columns(platform::sqlite::Connection& connection) {
    TARN_TRY(present, outbox_columns(connection));
    for (const auto& column : kLaterColumns) {
        if (present.contains(column.name)) {
            continue;
        }
        auto added = platform::sqlite::run_bound(
            connection,
            fmt::format("ALTER TABLE outbound_channel_messages ADD COLUMN {}", column.definition),
            {}, fmt::format("Failed to add outbox {} column", column.name));
        if (!added) {
            // Another connection may have added it since the inspection.
            TARN_TRY(now, outbox_columns(connection));
            if (!now.contains(column.name)) {
                return added;
            }
        }
    }
    return {};
}

} // namespace tarn::channels::outbox
