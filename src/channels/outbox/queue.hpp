#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/outbox/types.hpp"
#include "channels/types.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::channels::outbox {

// Queues one row as 'pending' once the database is ready, under the write gate, on a connection
// of its own, and wakes the processor; answers the row's id (also its message id). Texts are
// trimmed; a blank bot id becomes "__channel_system__". Errors, checked before the database is
// touched: "channel_id, chat_id, and kind are required", "approval request payload is
// required", "text is required"; then those of the database path, the connection,
// ensure_outbox_columns and "Failed to enqueue channel message: {}".
boost::asio::awaitable<Result<std::string>>
enqueue_outbound_message(const platform::shell::AppPaths& paths,
                         database::write_gate::SyncRuntimeState& sync,
                         OutboundMessageRequest request);

// Queues the request as a row of kind 'approval_request' with its compact JSON as payload.
boost::asio::awaitable<Result<std::string>>
enqueue_approval_request(const platform::shell::AppPaths& paths,
                         database::write_gate::SyncRuntimeState& sync, std::string channel_id,
                         std::string chat_id, std::optional<std::string> bot_id,
                         ChannelApprovalRequest request);

} // namespace tarn::channels::outbox
