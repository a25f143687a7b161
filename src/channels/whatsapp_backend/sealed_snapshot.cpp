#include "channels/whatsapp_backend/sealed_snapshot.hpp"

#include "channels/whatsapp_backend/snapshot.hpp"
#include "platform/crypto/secret_box.hpp"

namespace tarn::channels::whatsapp_backend {

namespace {

using platform::whatsapp::StoreError;

std::unexpected<StoreError> serialization_error(std::string message) {
    return std::unexpected(StoreError{StoreError::Kind::Serialization, std::move(message)});
}

} // namespace

StoreResult<Bytes> seal_snapshot(const PersistedBackendSnapshot& snapshot, std::string_view key,
                                 std::string_view channel_id) {
    auto sealed = platform::crypto::seal_secret_box(encode_snapshot(snapshot), key, channel_id);
    if (!sealed) {
        return serialization_error(std::move(sealed.error()));
    }
    return std::move(*sealed);
}

StoreResult<PersistedBackendSnapshot> open_sealed_snapshot(std::span<const std::uint8_t> sealed,
                                                           const std::optional<std::string>& key,
                                                           std::string_view channel_id) {
    if (!key) {
        return serialization_error("the session key is missing from the keychain");
    }
    auto plain = platform::crypto::open_secret_box(sealed, *key, channel_id);
    if (!plain) {
        return serialization_error("the stored session does not open with its key");
    }
    auto decoded = decode_snapshot(*plain);
    if (!decoded) {
        return serialization_error(std::move(decoded.error()));
    }
    return std::move(*decoded);
}

} // namespace tarn::channels::whatsapp_backend
