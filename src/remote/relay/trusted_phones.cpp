/*
 * Derives trust in phones from the held configuration's phone list: a key lookup by device id, and
 * the removal of sessions that the list no longer supports. Both count only records with the
 * status kActivePhone.
 */
#include "remote/relay/trusted_phones.hpp"

#include <set>

#include "remote/relay/crypto.hpp"

namespace tarn::remote::relay {

std::optional<std::string> trusted_mobile_public_key(RemoteRelayNativeState& state,
                                                     std::string_view mobile_device_id) {
    auto inner = state.lock_inner();
    if (!inner->config) {
        return std::nullopt;
    }
    for (const auto& device : inner->config->mobile_devices) {
        if (device.id != mobile_device_id || device.status != kActivePhone) {
            continue;
        }
        if (device.encryption_public_key &&
            is_remote_encryption_public_key(*device.encryption_public_key)) {
            return device.encryption_public_key;
        }
        // The first active record decides: with two of the same id, a bad key in the first gives
        // none even if the second's is valid.
        return std::nullopt;
    }
    return std::nullopt;
}

void prune_sessions_for_mobile_devices(RemoteRelayInner& inner) {
    if (!inner.config) {
        inner.sessions.clear();
        return;
    }
    std::set<std::string, std::less<>> active;
    for (const auto& device : inner.config->mobile_devices) {
        if (device.status == kActivePhone) {
            active.insert(device.id);
        }
    }
    // With phones a and b active and sessions for b and c, c is erased, which also wipes its key.
    std::erase_if(inner.sessions,
                  [&active](const auto& entry) { return !active.contains(entry.first); });
}

} // namespace tarn::remote::relay
