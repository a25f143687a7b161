#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/runtime/runtime.hpp"
#include "platform/whatsapp/store.hpp"

// The random key that seals a channel's stored session, kept in the desktop keychain (service
// session_keys_service(), account = channel id, the key in Base64). Keychain failures are I/O
// errors; their texts never hold the key.
namespace tarn::channels::whatsapp_backend {

using platform::whatsapp::StoreResult;

std::string session_keys_service();

// None when the keychain holds no key for the channel; a stored value that is not a key is a
// serialization error.
boost::asio::awaitable<StoreResult<std::optional<std::string>>>
read_session_key(platform::runtime::Runtime& runtime, std::string channel_id);

// Stores a fresh key for the channel, replacing any earlier one, and answers it.
boost::asio::awaitable<StoreResult<std::string>>
create_session_key(platform::runtime::Runtime& runtime, std::string channel_id);

// Deleting a key that is not stored succeeds.
boost::asio::awaitable<StoreResult<>> delete_session_key(platform::runtime::Runtime& runtime,
                                                         std::string channel_id);

} // namespace tarn::channels::whatsapp_backend
