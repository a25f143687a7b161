/*
 * Keeps provider API keys in the keychain, with entry_for as the single place that checks the
 * provider id and opens its entry. Nothing is cached, so each call sees the keychain's present
 * state, and each failure is wrapped in a message naming the operation.
 */
#include "skills/catalog/provider_keys.hpp"
#include "platform/try.hpp"

#include <fmt/format.h>

#include "platform/keychain/keychain.hpp"
#include "platform/text/utf8.hpp"
#include "product/identity.hpp"

namespace tarn::skills::catalog {

namespace {

using platform::keychain::Entry;
using platform::text::trim_unicode_whitespace;

// Trimming makes " x " and "x" share one entry. A blank id fails before the keychain is opened.
Result<Entry> entry_for(std::string_view provider) {
    const auto id = trim_unicode_whitespace(provider);
    if (id.empty()) {
        return fail("Provider id is required.");
    }
    auto entry = Entry::open(fmt::format("{}.skills", product::kProductId), std::string(id));
    if (!entry) {
        return fail(fmt::format("Failed to open secure skills storage entry: {}", entry.error()));
    }
    return std::move(*entry);
}

} // namespace

Result<bool> has_api_key(std::string_view provider) {
    TARN_TRY(entry, entry_for(provider));
    auto secret = entry.get_password();
    if (!secret) {
        return fail(fmt::format("Failed to read skills provider auth status: {}", secret.error()));
    }
    // Uses the same blank test as load_api_key, so the two agree on whether a key exists. Only the
    // answer leaves this function, not the secret.
    return secret->has_value() && !trim_unicode_whitespace(**secret).empty();
}

Result<std::optional<std::string>> load_api_key(std::string_view provider) {
    TARN_TRY(entry, entry_for(provider));
    auto secret = entry.get_password();
    if (!secret) {
        return fail(fmt::format("Failed to load skills provider API key: {}", secret.error()));
    }
    // No key is a success without a value; an error is kept for a keychain that could not be read.
    if (!secret->has_value() || trim_unicode_whitespace(**secret).empty()) {
        return std::optional<std::string>{};
    }
    return std::move(*secret);
}

Status save_api_key(std::string_view provider, std::string_view api_key) {
    const auto key = trim_unicode_whitespace(api_key);
    // delete_api_key checks the provider id itself, so a blank id is still refused on this path.
    if (key.empty()) {
        return delete_api_key(provider);
    }
    TARN_TRY(entry, entry_for(provider));
    auto saved = entry.set_password(key);
    if (!saved) {
        return fail(fmt::format("Failed to save skills provider API key: {}", saved.error()));
    }
    return {};
}

Status delete_api_key(std::string_view provider) {
    TARN_TRY(entry, entry_for(provider));
    auto deleted = entry.delete_password();
    if (!deleted) {
        return fail(fmt::format("Failed to delete skills provider API key: {}", deleted.error()));
    }
    return {};
}

// A keychain failure is returned as an error and is not reported as "missing".
Result<SkillsProviderAuthStatus> provider_auth_status(std::string_view provider) {
    TARN_TRY(has_key, has_api_key(provider));
    return SkillsProviderAuthStatus{std::string(trim_unicode_whitespace(provider)), has_key,
                                    has_key ? "configured" : "missing"};
}

} // namespace tarn::skills::catalog
