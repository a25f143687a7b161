#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/keychain/keychain.hpp"
#include "platform/result.hpp"

// Each extension's secrets as one keychain entry: the service is the product id followed by
// ".extensions", the account the trimmed extension id, the secret the whole map as compact JSON.
// Every call blocks on the keychain; the commands run them through run_secure_storage_operation.
namespace tarn::skills::extension_trust {

using SecretMap = std::map<std::string, std::string>;

// The label of this keychain area in time-out and task-failure messages.
inline constexpr std::string_view kExtensionSecretsLabel = "extension secrets";

// Refuses an id that is empty once trimmed.
Result<platform::keychain::Entry> entry_for(std::string_view extension_id);

// The empty map when nothing is stored.
Result<SecretMap> load_extension_secrets(std::string_view extension_id);
// Replaces the whole stored map; an empty map deletes the entry.
Status save_extension_secrets(std::string_view extension_id, const SecretMap& secrets);
// Deleting an entry that does not exist succeeds.
Status delete_extension_secrets(std::string_view extension_id);

} // namespace tarn::skills::extension_trust
