#include "sync/queue/json_map.hpp"

#include <fmt/format.h>

namespace tarn::sync_apply::queue {

Result<types::SyncRow> parse_json_map(std::string_view text, std::string_view label) {
    Json parsed;
    try {
        parsed = Json::parse(text);
    } catch (const Json::exception& error) {
        return fail(fmt::format("Failed to parse {}: {}", label, error.what()));
    }
    auto row = json::read<types::SyncRow>(parsed);
    if (!row) {
        return fail(fmt::format("Failed to parse {}: {}", label, row.error()));
    }
    return row;
}

} // namespace tarn::sync_apply::queue
