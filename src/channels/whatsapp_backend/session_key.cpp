#include "channels/whatsapp_backend/session_key.hpp"

#include <fmt/format.h>

#include "platform/crypto/secret_box.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/secure_storage.hpp"
#include "platform/try.hpp"
#include "product/identity.hpp"

namespace tarn::channels::whatsapp_backend {

namespace {

namespace asio = boost::asio;
using platform::keychain::Entry;
using platform::keychain::run_secure_storage_operation;
using platform::runtime::Runtime;
using platform::whatsapp::StoreError;

constexpr std::string_view kLabel = "WhatsApp session keys";

std::unexpected<StoreError> keychain_error(std::string_view doing, std::string_view why) {
    return std::unexpected(StoreError{StoreError::Kind::Io,
                                      fmt::format("failed to {} in the keychain: {}", doing, why)});
}

} // namespace

std::string session_keys_service() {
    return fmt::format("{}.whatsapp", product::kJoinedProductId);
}

asio::awaitable<StoreResult<std::optional<std::string>>> read_session_key(Runtime& runtime,
                                                                          std::string channel_id) {
    auto operation = [channel_id = std::move(channel_id)]() -> Result<std::optional<std::string>> {
        TARN_TRY(entry, Entry::open(session_keys_service(), channel_id));
        return entry.get_password();
    };
    auto stored = co_await run_secure_storage_operation(runtime, kLabel, std::move(operation));
    if (!stored) {
        co_return keychain_error("read the session key", stored.error());
    }
    if (!*stored) {
        co_return std::nullopt;
    }
    auto key = platform::encoding::decode_base64_strict(**stored);
    if (!key || key->size() != platform::crypto::kSecretBoxKeyBytes) {
        co_return std::unexpected(
            StoreError{StoreError::Kind::Serialization, "the keychain holds no valid session key"});
    }
    co_return std::move(*key);
}

asio::awaitable<StoreResult<std::string>> create_session_key(Runtime& runtime,
                                                             std::string channel_id) {
    std::string key = platform::crypto::new_secret_box_key();
    auto operation = [channel_id = std::move(channel_id),
                      text = platform::encoding::encode_base64(key)]() -> Status {
        TARN_TRY(entry, Entry::open(session_keys_service(), channel_id));
        return entry.set_password(text);
    };
    auto stored = co_await run_secure_storage_operation(runtime, kLabel, std::move(operation));
    if (!stored) {
        co_return keychain_error("store the session key", stored.error());
    }
    co_return key;
}

asio::awaitable<StoreResult<>> delete_session_key(Runtime& runtime, std::string channel_id) {
    auto operation = [channel_id = std::move(channel_id)]() -> Status {
        TARN_TRY(entry, Entry::open(session_keys_service(), channel_id));
        TARN_CHECK(entry.delete_password());
        return {};
    };
    auto deleted = co_await run_secure_storage_operation(runtime, kLabel, std::move(operation));
    if (!deleted) {
        co_return keychain_error("delete the session key", deleted.error());
    }
    co_return StoreResult<>{};
}

} // namespace tarn::channels::whatsapp_backend
