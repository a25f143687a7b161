#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "models/providers/provider_management.hpp"

// The provider listing: one JSON object per provider, its API key shown only masked.
namespace tarn::models::providers::snapshots {

// One row of the providers query; unreadable values are empty texts, none or 0.
struct ProviderRow {
    std::string id;
    std::string name;
    std::string type;
    std::optional<std::string> base_url;
    std::string created_at;
    std::int64_t conversation_count = 0;
    std::int64_t bot_count = 0;
    // The legacy `api_key` column; keys are moved out of it into the keychain.
    std::optional<std::string> api_key_column;
};

// Trimmed key: none when empty; up to 8 characters: the first 4 and "****"; longer: the first 4,
// "****" and the last 4. Characters are Unicode scalar values.
std::optional<std::string> mask_api_key(std::string_view key);

// NULL or blank text gives JSON null. Error: "Failed to parse {column} JSON: {reason}".
Result<Json> parse_json_column(const std::optional<std::string>& text, std::string_view column);

// The snapshot object, keys in ascending order: api_key_preview, base_url, bot_count,
// conversation_count, created_at, custom_models, has_api_key, id, name, type.
Json provider_snapshot(const ProviderRow& row, std::string_view api_key, Json custom_models);

// Every provider, or at most the one with `provider_id`, oldest first, each with its custom models
// (oldest first) and usage counts. A key still found in the `api_key` column is written to the
// keychain and the column emptied. All or nothing: errors "Failed to load providers: {}", "Failed
// to load provider custom models: {}", "Failed to parse {} JSON: {}", the opener's and the
// keychain's texts.
boost::asio::awaitable<Result<std::vector<Json>>>
list_provider_snapshots(const ProviderContext& context, std::optional<std::string> provider_id);

} // namespace tarn::models::providers::snapshots
