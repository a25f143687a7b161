/*
 * Builds a filtered copy of a row: columns that are not portable for its table are dropped, and
 * for two tables a JSON text column is also edited inside. The column filter runs first, so the
 * scrubbers work on the copy and the caller's row stays untouched. A scrubber finds its column,
 * parses the text, edits the object and writes it back as compact text.
 */
#include "sync/sanitize.hpp"

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/strict_parse.hpp"
#include "sync/sql/synced_tables.hpp"

namespace tarn::sync {

namespace {
// nlohmann::json keeps object keys in ascending byte order, the order the stored text uses.
using SortedJson = nlohmann::json;

// Top-level keys inside the config_json text, not columns; the base_url column of the same table
// is dropped separately by the column filter.
constexpr std::array<std::string_view, 3> kLocalConfigKeys = {"base_url", "host", "models_path"};

// None covers a non-string value, text that does not parse and JSON that is not an object; callers
// then leave the column alone.
std::optional<SortedJson> parse_object_text(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    auto parsed = json::parse_bounded<SortedJson>(value.get_ref<const std::string&>());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

// Leaves `slot` as it was when the text cannot be written.
void store_compact(Json& slot, const SortedJson& value) {
    try {
        // dump() throws when a string holds invalid UTF-8, hence the catch below.
        slot = value.dump();
    } catch (const SortedJson::exception&) {
    }
}

void scrub_message_metadata(SyncRow& row) {
    auto metadata = row.find("metadata");
    if (metadata == row.end()) {
        return;
    }
    auto parsed = parse_object_text(metadata->second);
    if (!parsed) {
        return;
    }
    auto protection = parsed->find("dataProtection");
    if (protection == parsed->end() || !protection->is_object()) {
        return;
    }
    (*protection)["originalsPersisted"] = false;
    auto parts = protection->find("displayParts");
    if (parts != protection->end() && parts->is_array()) {
        for (auto& part : *parts) {
            if (part.is_object()) {
                part.erase("originalValue");
            }
        }
    }
    store_compact(metadata->second, *parsed);
}

void scrub_service_config(SyncRow& row) {
    auto config = row.find("config_json");
    if (config == row.end()) {
        return;
    }
    auto parsed = parse_object_text(config->second);
    if (!parsed) {
        return;
    }
    // Erasing an absent key does nothing, but the text is still rewritten in compact, key-sorted
    // form.
    for (auto key : kLocalConfigKeys) {
        parsed->erase(std::string(key));
    }
    store_compact(config->second, *parsed);
}

} // namespace

SyncRow sanitize_sync_row(std::string_view table_name, const SyncRow& row) {
    SyncRow clean;
    for (const auto& [column, value] : row) {
        if (sql::is_portable_column(table_name, column)) {
            clean.emplace(column, value);
        }
    }
    if (table_name == "messages") {
        scrub_message_metadata(clean);
    } else if (table_name == "managed_services") {
        scrub_service_config(clean);
    }
    return clean;
}

} // namespace tarn::sync
