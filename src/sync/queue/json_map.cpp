/*
 * Turns JSON text into a row map in two stages, parsing and then conversion, and words a failure
 * of either with the caller's label to show which text was bad.
 */
#include "sync/queue/json_map.hpp"

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"

namespace tarn::sync::queue {

Result<SyncRow> parse_json_map(std::string_view text, std::string_view label) {
    auto parsed = json::parse_bounded(text);
    if (!parsed) {
        return fail(fmt::format("Failed to parse {}: {}", label, parsed.error().message));
    }
    auto row = json::read<SyncRow>(*parsed);
    if (!row) {
        return fail(fmt::format("Failed to parse {}: {}", label, row.error()));
    }
    return row;
}

} // namespace tarn::sync::queue
