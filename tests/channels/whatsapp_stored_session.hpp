#pragma once

#include <optional>
#include <string>

#include "channels/whatsapp_backend/sealed_snapshot.hpp"
#include "channels/whatsapp_backend/session_key.hpp"
#include "channels/whatsapp_backend/tables.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::channels::whatsapp_backend {

// The channel's stored row opened with its key from the keychain; none without a row.
inline StoreResult<std::optional<PersistedBackendSnapshot>>
read_stored_session(platform::runtime::Runtime& runtime, platform::sqlite::Connection& connection,
                    const std::string& channel) {
    auto blob = load_snapshot_blob(connection, channel);
    if (!blob) {
        return std::unexpected(std::move(blob.error()));
    }
    if (!*blob) {
        return std::nullopt;
    }
    auto key = runtime.block_on(read_session_key(runtime, channel));
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    return open_sealed_snapshot(**blob, *key, channel);
}

} // namespace tarn::channels::whatsapp_backend
