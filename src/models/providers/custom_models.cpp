/*
 * Cleans the custom-model list given with a provider and writes the result as rows. Cleaning
 * touches no database and has to come first, because the insert stores entries as they are,
 * without trimming them or looking for repeats. The optional around the cleaned list carries a
 * choice for the caller: absent leaves the stored models alone, while an empty list means the
 * provider is to have none.
 */
#include "models/providers/custom_models.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "models/providers/generated_ids.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::providers::custom_models {

namespace {

using platform::text::trim_unicode_whitespace;

// Blank counts as not given, so a blank id later gets a generated one and a blank display name is
// stored as NULL.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto trimmed = trim_unicode_whitespace(*text);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

// Keeps the first occurrence of each tag in input order and compares case-sensitively after
// trimming: " chat", "chat", "Chat" and "" become "chat" and "Chat". An absent list gives an empty
// one.
std::vector<std::string> clean_capabilities(const std::optional<std::vector<std::string>>& tags) {
    std::vector<std::string> cleaned;
    for (const auto& tag : tags.value_or(std::vector<std::string>{})) {
        const std::string trimmed(trim_unicode_whitespace(tag));
        if (!trimmed.empty() &&
            std::find(cleaned.begin(), cleaned.end(), trimmed) == cleaned.end()) {
            cleaned.push_back(trimmed);
        }
    }
    return cleaned;
}

// SQLite keeps 'now' fixed within one statement step, so a new row starts with equal created_at
// and updated_at, in UTC with milliseconds.
constexpr const char* kInsertSql =
    "INSERT INTO provider_custom_models (id, provider_id, model_id, display_name, "
    "capabilities_json, metadata_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

Status insert_one(platform::sqlite::Connection& connection, std::string_view provider_id,
                  const ProviderCustomModelInput& model) {
    const bool has_capabilities = model.capabilities && !model.capabilities->empty();
    // The order must match ?1 to ?6 in kInsertSql. An empty capability list is stored as NULL
    // rather than "[]", whereas an empty metadata object is kept as JSON text.
    const std::array<Json, 6> values = {
        Json(model.id ? *model.id : generated_id(kCustomModelIdPrefix)),
        Json(std::string(provider_id)),
        Json(model.model_id),
        model.display_name ? Json(*model.display_name) : Json(nullptr),
        has_capabilities ? Json(to_json_text(Json(*model.capabilities))) : Json(nullptr),
        model.metadata ? Json(to_json_text(*model.metadata)) : Json(nullptr),
    };
    return platform::sqlite::run_bound(connection, kInsertSql, values);
}

// Must equal the number of fields in ProviderCustomModelInput. If a sixth field were added there
// and this stayed at 5, a list-form entry naming all six would be refused.
constexpr std::size_t kCustomModelFieldCount = 5;

} // namespace

Result<std::optional<std::vector<ProviderCustomModelInput>>>
sanitize_provider_custom_models(const Json& request) {
    using Sanitized = std::optional<std::vector<ProviderCustomModelInput>>;
    if (!request.is_object() || !request.contains("custom_models")) {
        return Sanitized{};
    }
    const Json& list = request.at("custom_models");
    // The list form of an entry names every field; the generic reader would allow a shorter one.
    if (list.is_array()) {
        for (const Json& entry : list) {
            if (entry.is_array() && entry.size() != kCustomModelFieldCount) {
                return fail(fmt::format(
                    "custom_models must be an array of objects: invalid length {}, expected {} "
                    "elements",
                    entry.size(), kCustomModelFieldCount));
            }
        }
    }
    auto entries = json::read<std::vector<ProviderCustomModelInput>>(list);
    if (!entries) {
        return fail(fmt::format("custom_models must be an array of objects: {}", entries.error()));
    }
    std::vector<ProviderCustomModelInput> cleaned;
    std::unordered_set<std::string> taken;
    for (auto& entry : *entries) {
        std::string model_id(trim_unicode_whitespace(entry.model_id));
        // One blank model_id refuses the whole list; nothing of it is passed on.
        if (model_id.empty()) {
            return fail("custom_models entries require a non-empty model_id");
        }
        // Compared after trimming, so "m1" and " m1 " are one model and the first entry wins. The
        // skip comes before the metadata check, so bad metadata in a repeat raises no error.
        if (!taken.insert(model_id).second) {
            continue;
        }
        if (entry.metadata && !entry.metadata->is_object()) {
            return fail("custom_models metadata must be a JSON object when provided");
        }
        cleaned.push_back({
            .id = trimmed_or_absent(entry.id),
            .model_id = std::move(model_id),
            .display_name = trimmed_or_absent(entry.display_name),
            .capabilities = clean_capabilities(entry.capabilities),
            .metadata = std::move(entry.metadata),
        });
    }
    return Sanitized(std::move(cleaned));
}

Status insert_provider_custom_models(platform::sqlite::Connection& connection,
                                     std::string_view provider_id,
                                     const std::vector<ProviderCustomModelInput>& models) {
    // Stops at the first failing row. The rows before it remain in the open transaction, so a
    // caller must not commit after an error.
    for (const auto& model : models) {
        if (auto inserted = insert_one(connection, provider_id, model); !inserted) {
            return fail(fmt::format("Failed to save custom provider model: {}", inserted.error()));
        }
    }
    return {};
}

} // namespace tarn::models::providers::custom_models
