#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "skills/catalog/records.hpp"

// API keys of skill sources in the desktop keychain, one entry per trimmed provider id under the
// service "{product id}.skills". Keys are never logged, stored elsewhere or sent back. Every call
// blocks on the keychain.
namespace tarn::skills::catalog {

// Whether a key that is not blank is stored.
Result<bool> has_api_key(std::string_view provider);
// The stored key as stored; none when missing or blank.
Result<std::optional<std::string>> load_api_key(std::string_view provider);
// Stores the trimmed key; a blank key removes the entry.
Status save_api_key(std::string_view provider, std::string_view api_key);
// Removing a missing entry succeeds.
Status delete_api_key(std::string_view provider);

Result<SkillsProviderAuthStatus> provider_auth_status(std::string_view provider);

} // namespace tarn::skills::catalog
