/*
 * Turns one message from the interface into the envelopes to be written and queues them for the
 * connection task as a single command. Building runs under the state lock, because sealing reads a
 * session's key and advances its send counter; queuing happens after the lock is released. The
 * message type and target decide whether it passes as it is, is sealed for one phone, is answered
 * with an error, or is sealed for each session.
 */
#include "remote/relay/outbound.hpp"

#include "platform/try.hpp"
#include "remote/relay/crypto.hpp"

namespace tarn::remote::relay {

namespace {

// These types skip the session lookup and sealing: a sealed box would otherwise be sealed twice.
bool passes_unchanged(const std::string& type) {
    return type == kSecureBox || type == kRelayPing || type == kSecureReady;
}

std::optional<RemoteEndpoint> desktop_of(const std::optional<RemoteRelayConfig>& config) {
    if (!config) {
        return std::nullopt;
    }
    return desktop_endpoint(config->desktop.device_id);
}

} // namespace

RemoteEnvelope with_desktop_source(const std::optional<RemoteRelayConfig>& config,
                                   RemoteEnvelope envelope) {
    // A source set by the sender is kept; without a configuration it stays empty.
    if (!envelope.source) {
        envelope.source = desktop_of(config);
    }
    return envelope;
}

Result<RemoteEnvelope> encrypt_for_session(const std::optional<RemoteRelayConfig>& config,
                                           const RemoteEnvelope& message,
                                           RemoteCryptoSession& session) {
    TARN_TRY(payload,
             encrypt_remote_envelope(session.key, session.session_id, session.send_seq, message));
    // Moves on only after sealing succeeded, so a failed attempt uses up no number: a message
    // sealed with 5 leaves 6 for the next.
    session.send_seq = saturating_next(session.send_seq);
    return create_envelope(kSecureBox, std::move(payload), message.request_id,
                           message.source ? message.source : desktop_of(config),
                           mobile_endpoint(session.mobile_device_id));
}

Result<std::vector<RemoteEnvelope>> build_outbound_messages(RemoteRelayInner& inner,
                                                            const Json& value) {
    auto read = read_envelope(value);
    if (!read) {
        return fail("Invalid desktop relay message: " + read.error());
    }
    RemoteEnvelope message = std::move(*read);
    std::vector<RemoteEnvelope> list;
    if (passes_unchanged(message.type)) {
        list.push_back(std::move(message));
        return list;
    }
    if (message.target && message.target->role == kMobileRole) {
        auto session = inner.sessions.find(message.target->device_id);
        if (session != inner.sessions.end()) {
            TARN_TRY(sealed, encrypt_for_session(inner.config, message, session->second));
            // With a session present even a relay error is sealed; only without one does it go out
            // in the clear.
            list.push_back(std::move(sealed));
        } else if (message.type == kRelayError) {
            list.push_back(with_desktop_source(inner.config, std::move(message)));
        } else {
            // The message itself is dropped. The error carries its request id, so the waiting
            // request can be matched to the answer.
            list.push_back(create_envelope(
                kRelayError,
                Json{{"code", "secure_session_required"},
                     {"message", "Secure connection is still starting. Try again in a moment."}},
                message.request_id, desktop_of(inner.config),
                mobile_endpoint(message.target->device_id)));
        }
        return list;
    }
    // Reached with no target or with a target of another role. Each phone gets its own envelope
    // under its own key and counter; with no sessions the list stays empty. If one sealing fails
    // the whole list is discarded, but counters already advanced stay advanced.
    for (auto& [phone, session] : inner.sessions) {
        TARN_TRY(sealed, encrypt_for_session(inner.config, message, session));
        list.push_back(std::move(sealed));
    }
    return list;
}

// False means nothing was queued, because the socket is not open or no session was there to
// receive it. An error means the message was invalid, could not be sealed, or was refused by the
// channel.
Result<bool> send_relay_message(RemoteRelayNativeState& state, const Json& message) {
    std::optional<RelayCommandSender> sender;
    std::vector<RemoteEnvelope> list;
    {
        auto inner = state.lock_inner();
        if (!inner->command_tx) {
            state.log_warn("relay_send_skipped",
                           "Native desktop relay send skipped because the socket is not open.",
                           Json{{"status", inner->status}});
            return false;
        }
        // Copied so that it stays usable after the lock is released, even if a reconnect resets
        // the shared one meanwhile.
        sender = *inner->command_tx;
        TARN_TRY(built, build_outbound_messages(*inner, message));
        list = std::move(built);
    }
    if (list.empty()) {
        return false;
    }
    if (!sender->send(RelaySend{std::move(list)})) {
        return fail("Native desktop relay writer is unavailable.");
    }
    return true;
}

} // namespace tarn::remote::relay
