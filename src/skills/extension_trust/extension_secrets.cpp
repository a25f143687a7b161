/*
 * Stores, loads and deletes an extension's secret map as JSON text in one keychain entry. All
 * three operations go through entry_for, so they agree on the service and account names and refuse
 * a blank id alike.
 */
#include "skills/extension_trust/extension_secrets.hpp"

#include <fmt/format.h>

#include "platform/json/record.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "product/identity.hpp"

namespace tarn::skills::extension_trust {

namespace {

using platform::keychain::Entry;

Result<SecretMap> parse_secret_map(std::string_view text) {
    auto value = json::parse_bounded(text);
    if (!value) {
        return fail(std::move(value.error().message));
    }
    return json::read<SecretMap>(*value);
}

} // namespace

// Trimming makes " demo " and "demo" name the same entry.
Result<Entry> entry_for(std::string_view extension_id) {
    const auto id = platform::text::trim_unicode_whitespace(extension_id);
    if (id.empty()) {
        return fail("Extension id is required.");
    }
    auto entry = Entry::open(fmt::format("{}.extensions", product::kProductId), std::string(id));
    if (!entry) {
        return fail(
            fmt::format("Failed to open secure extension storage entry: {}", entry.error()));
    }
    return entry;
}

Result<SecretMap> load_extension_secrets(std::string_view extension_id) {
    TARN_TRY(entry, entry_for(extension_id));
    auto stored = entry.get_password();
    if (!stored) {
        return fail(fmt::format("Failed to load extension secrets: {}", stored.error()));
    }
    // Two layers are unwrapped here: the outer result says whether the keychain could be read, the
    // inner optional whether anything is stored. A missing entry is therefore not an error.
    if (!*stored) {
        return SecretMap{};
    }
    auto secrets = parse_secret_map(**stored);
    if (!secrets) {
        return fail(fmt::format("Failed to parse stored extension secrets: {}", secrets.error()));
    }
    return secrets;
}

Status save_extension_secrets(std::string_view extension_id, const SecretMap& secrets) {
    // Loading gives an empty map for a missing entry, so deleting reads back the same as storing
    // an empty map. The id is still checked, inside the delete.
    if (secrets.empty()) {
        return delete_extension_secrets(extension_id);
    }
    TARN_TRY(entry, entry_for(extension_id));
    // The map overwrites what was stored without merging, so a caller changing one secret must
    // pass the others too.
    if (auto stored = entry.set_password(to_json_text(json::write(secrets))); !stored) {
        return fail(fmt::format("Failed to save extension secrets: {}", stored.error()));
    }
    return {};
}

Status delete_extension_secrets(std::string_view extension_id) {
    TARN_TRY(entry, entry_for(extension_id));
    if (auto deleted = entry.delete_password(); !deleted) {
        return fail(fmt::format("Failed to delete extension secrets: {}", deleted.error()));
    }
    return {};
}

} // namespace tarn::skills::extension_trust
