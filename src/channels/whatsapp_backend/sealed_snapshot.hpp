#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "channels/whatsapp_backend/state.hpp"
#include "platform/whatsapp/store.hpp"

// The stored form of a session snapshot: its byte encoding (snapshot.hpp) sealed with the
// channel's key, the channel id authenticated with it, so no secret of the session is stored in
// the clear and a row never opens for another channel.
namespace tarn::channels::whatsapp_backend {

using platform::whatsapp::StoreResult;

// A serialization error only for a key of the wrong size.
StoreResult<Bytes> seal_snapshot(const PersistedBackendSnapshot& snapshot, std::string_view key,
                                 std::string_view channel_id);

// Serialization errors: "the session key is missing from the keychain", "the stored session does
// not open with its key", or the decoding's own.
StoreResult<PersistedBackendSnapshot> open_sealed_snapshot(std::span<const std::uint8_t> sealed,
                                                           const std::optional<std::string>& key,
                                                           std::string_view channel_id);

} // namespace tarn::channels::whatsapp_backend
