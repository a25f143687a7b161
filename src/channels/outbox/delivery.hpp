#pragma once

#include <boost/asio/awaitable.hpp>

#include "channels/bridge/bridge.hpp"
#include "channels/outbox/types.hpp"
#include "platform/result.hpp"

namespace tarn::channels::outbox {

// Posts a claimed row through its channel: a text (kind "message" or empty) as it stands, an
// approval request read from its payload. Final errors, besides the bridge's and the adapter's:
// "Approval outbox message is missing payload_json", "Invalid approval outbox payload: {}",
// "Unsupported outbound channel message kind '{}'". A text cut into parts resumes after the
// parts `progress` counts as delivered.
boost::asio::awaitable<SendOutcome> deliver_outbound_message(bridge::ChannelBridge& bridge,
                                                             PendingOutboundMessage message,
                                                             PartProgress& progress);

} // namespace tarn::channels::outbox
