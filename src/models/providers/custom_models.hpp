#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

// Models a user adds to a provider by hand: the list given when a provider is configured, its
// cleaning, and its rows in `provider_custom_models`.
namespace tarn::models::providers::custom_models {

struct ProviderCustomModelInput {
    std::optional<std::string> id;
    std::string model_id;
    std::optional<std::string> display_name;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<Json> metadata;
};

// None when `request` has no key "custom_models" (or is no object): the stored models stay.
// Otherwise the entries in first-occurrence order with `model_id` trimmed and unique (later
// repeats dropped unread), `id` and `display_name` trimmed or absent when blank, `capabilities`
// trimmed, non-blank and distinct, `metadata` an object or absent. Errors: "custom_models must be
// an array of objects: {}", "custom_models entries require a non-empty model_id", "custom_models
// metadata must be a JSON object when provided".
Result<std::optional<std::vector<ProviderCustomModelInput>>>
sanitize_provider_custom_models(const Json& request);

// Inserts one row per entry, in order, inside the caller's open transaction on `connection`; it
// never deletes. Error: "Failed to save custom provider model: {}" for the first failing row.
Status insert_provider_custom_models(platform::sqlite::Connection& connection,
                                     std::string_view provider_id,
                                     const std::vector<ProviderCustomModelInput>& models);

} // namespace tarn::models::providers::custom_models

TARN_JSON_RECORD(tarn::models::providers::custom_models::ProviderCustomModelInput, id, model_id,
                 display_name, capabilities, metadata);
