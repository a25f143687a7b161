#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "remote/relay/state.hpp"

// Which phone key the relay trusts, and which secure sessions survive a new phone list.
namespace tarn::remote::relay {

inline constexpr std::string_view kActivePhone = "active";

// The `encryptionPublicKey` of the first active record with this id, when it is a valid public
// key; none otherwise. Takes the state lock itself.
std::optional<std::string> trusted_mobile_public_key(RemoteRelayNativeState& state,
                                                     std::string_view mobile_device_id);

// Under the caller's lock: drops the sessions of phones that are not active in the configuration
// (all of them without one).
void prune_sessions_for_mobile_devices(RemoteRelayInner& inner);

} // namespace tarn::remote::relay
