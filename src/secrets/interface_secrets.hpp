#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain/keychain.hpp"
#include "platform/result.hpp"

// Secrets the interface keeps in the desktop keychain, one entry per (area, name): the service is
// the product id followed by "." and the area, the account is the name. Every call blocks on the
// keychain; the backend's own readers of these secrets call them directly on the blocking pool.
namespace tarn::secrets {

inline constexpr std::array<std::string_view, 4> kSecretAreas = {"providers", "channels", "web",
                                                                 "remote"};

// Refuses an area that is not one of kSecretAreas and a blank name.
Result<platform::keychain::Entry> open_secret_entry(std::string_view area, std::string_view name);

// The label a caller gives run_secure_storage_operation for this area.
std::string secret_label(std::string_view area);

Status save_secret(std::string_view area, std::string_view name, std::string_view secret);
// None when nothing is stored.
Result<std::optional<std::string>> load_secret(std::string_view area, std::string_view name);
// Deleting a secret that is not stored succeeds.
Status delete_secret(std::string_view area, std::string_view name);

} // namespace tarn::secrets
