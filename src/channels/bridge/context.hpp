#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "database/write_gate/sync_runtime.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::channels::bridge {

// The interface conversation whose reply the outbox last delivered to this chat of this channel
// within six hours: a row of the agent's own first, newest first; rows without an agent count
// only when the message goes to exactly one agent. None when an id is blank or nothing matches;
// an error when the read failed.
Result<std::optional<std::string>> latest_channel_conversation_context_from_connection(
    platform::sqlite::Connection& connection, std::string_view channel_id, std::string_view chat_id,
    std::string_view bot_id, bool single_recipient);

// The same once the database is ready, on `kept`, which is opened when empty and then kept for
// later lookups (a fresh connection reads the whole schema again) until a lookup on it fails;
// none when the database cannot be opened or read.
boost::asio::awaitable<std::optional<std::string>> latest_channel_conversation_context(
    const platform::shell::AppPaths& paths, database::write_gate::SyncRuntimeState& sync,
    std::optional<platform::sqlite::Connection>& kept, std::string channel_id, std::string chat_id,
    std::string bot_id, bool single_recipient);

} // namespace tarn::channels::bridge
