#pragma once

#include <optional>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "remote/relay/protocol.hpp"
#include "remote/relay/state.hpp"

// The interface's messages to phones: sealed for the addressed phone's session, or for every
// phone with a session when addressed to none; control envelopes and sealed ones pass unchanged.
namespace tarn::remote::relay {

// Under the caller's lock. Error: "Invalid desktop relay message: …" or a sealing error.
Result<std::vector<RemoteEnvelope>> build_outbound_messages(RemoteRelayInner& inner,
                                                            const Json& message);

Result<RemoteEnvelope> encrypt_for_session(const std::optional<RemoteRelayConfig>& config,
                                           const RemoteEnvelope& message,
                                           RemoteCryptoSession& session);

RemoteEnvelope with_desktop_source(const std::optional<RemoteRelayConfig>& config,
                                   RemoteEnvelope envelope);

// remote_relay_send: true when a frame was handed to the connection task.
Result<bool> send_relay_message(RemoteRelayNativeState& state, const Json& message);

} // namespace tarn::remote::relay
