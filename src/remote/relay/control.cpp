/*
 * Starts, re-checks and stops the relay link by changing the shared state under its lock and then
 * handing a copy of the configuration to a detached connection task. Starting and waking follow
 * the same path: close the old command channel, advance the generation, mark the state as
 * connecting, then emit the status and spawn once the lock is released. The generation ties the
 * new task to this state, so a task from an earlier attempt can no longer change it. Stopping goes
 * through the state's own disconnect.
 */
#include "remote/relay/control.hpp"

#include "remote/relay/connection.hpp"
#include "remote/relay/trusted_phones.hpp"

namespace tarn::remote::relay {

RemoteRelayStatusSnapshot connect(const std::shared_ptr<RemoteRelayNativeState>& state,
                                  RemoteRelayActivityState& activity,
                                  RemoteRelayConnectInput input) {
    activity.set_enabled(input.config.desktop.enabled);
    // An explicit reason wins over the force flag: with no reason given, a forced call logs
    // "forced" and a plain one "connect".
    const std::string reason = input.reason ? *input.reason : (input.force ? "forced" : "connect");
    if (!input.config.desktop.enabled) {
        // A disabled desktop returns before the new configuration is stored, so nothing from this
        // input reaches the shared state.
        state->disconnect("desktop_disabled");
        return state->snapshot();
    }
    RemoteRelayConfig copy;
    std::uint64_t generation = 0;
    {
        auto inner = state->lock_inner();
        // Stored before the check for a live link, so a joined connection also leaves the new
        // configuration and device list in the state. Pruning reads that list and therefore has to
        // follow the assignment.
        inner->config = std::move(input.config);
        prune_sessions_for_mobile_devices(*inner);
        if (!input.force && (inner->status == "connected" || inner->status == "connecting")) {
            state->log_info("connect_joined_existing",
                            "Native desktop relay connection already active.",
                            Json{{"reason", reason},
                                 {"status", inner->status},
                                 {"generation", inner->generation},
                                 {"sessionCount", inner->sessions.size()}});
            return RemoteRelayNativeState::snapshot_from_inner(*inner);
        }
        // The old task is asked to close through its own channel before the channel is dropped;
        // from then on senders find none and skip.
        if (inner->command_tx) {
            (void)inner->command_tx->send(RelayClose{"Native desktop relay reconnecting."});
            inner->command_tx.reset();
        }
        advance_generation(*inner);
        generation = inner->generation;
        inner->status = "connecting";
        inner->last_error.reset();
        // A fresh connect starts the back-off again at its smallest step: zero attempts give unit
        // * 2^0. Waking leaves this count as it is.
        inner->reconnect_attempts = 0;
        inner->sessions.clear();
        state->log_info(
            "connect_started", "Connecting native desktop relay.",
            Json{{"reason", reason},
                 {"force", input.force},
                 {"generation", generation},
                 {"mobileDeviceCount", inner->config->mobile_devices.size()},
                 {"hasEncryptionKeypair", inner->config->encryption_keypair.has_value()}});
        // Copied while the lock is held, because another call may replace the stored configuration
        // as soon as it is released.
        copy = *inner->config;
    }
    state->emit_status("connecting", std::nullopt);
    spawn_connection(state, std::move(copy), reason, generation);
    return state->snapshot();
}

RemoteRelayStatusSnapshot wake(const std::shared_ptr<RemoteRelayNativeState>& state,
                               const std::string& reason) {
    RemoteRelayConfig copy;
    std::uint64_t generation = 0;
    {
        auto inner = state->lock_inner();
        // Captures the lock guard by reference and reads the generation through it, so it may be
        // called only inside this block.
        auto checked = [&](std::string_view action, bool with_generation) {
            Json context = {{"reason", reason}, {"action", action}};
            if (with_generation) {
                context["generation"] = inner->generation;
            }
            state->log_info("relay_wake_checked", "Native desktop relay wake check completed.",
                            context);
        };
        if (inner->status == "connecting") {
            checked("wait", true);
            return RemoteRelayNativeState::snapshot_from_inner(*inner);
        }
        if (inner->status == "connected") {
            checked("ping", true);
            // A connected state keeps its generation and sessions; the ping is queued only if the
            // channel exists.
            if (inner->command_tx) {
                std::optional<std::string_view> desktop;
                if (inner->config) {
                    desktop = inner->config->desktop.device_id;
                }
                (void)inner->command_tx->send(RelaySend{{build_relay_ping(desktop)}});
            }
            return RemoteRelayNativeState::snapshot_from_inner(*inner);
        }
        if (!inner->config) {
            checked("skip_missing_config", false);
            return RemoteRelayNativeState::snapshot_from_inner(*inner);
        }
        if (!inner->config->desktop.enabled) {
            return RemoteRelayNativeState::snapshot_from_inner(*inner);
        }
        if (inner->command_tx) {
            (void)inner->command_tx->send(RelayClose{"Native desktop relay waking."});
            inner->command_tx.reset();
        }
        advance_generation(*inner);
        generation = inner->generation;
        inner->status = "connecting";
        inner->last_error.reset();
        // The new link starts without session keys, so messages addressed to a phone cannot be
        // sealed until it has a session again.
        inner->sessions.clear();
        checked("connect", true);
        copy = *inner->config;
    }
    state->emit_status("connecting", std::nullopt);
    spawn_connection(state, std::move(copy), reason, generation);
    return state->snapshot();
}

void disconnect_relay(RemoteRelayNativeState& state, RemoteRelayActivityState& activity) {
    state.disconnect("Remote mobile access disabled.");
    activity.set_enabled(false);
}

} // namespace tarn::remote::relay
