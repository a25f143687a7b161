/*
 * Changes the relay client's shared state and reports it as interface events and log entries.
 * Methods that do both change the state in an inner block, let the lock go, and then log or emit.
 * The generation counter ties a late error to the connection it came from: disconnect advances it,
 * and set_error compares it before recording.
 */
#include "remote/relay/state.hpp"

#include <limits>

namespace tarn::remote::relay {

std::uint64_t saturating_next(std::uint64_t value) {
    // Stays at the maximum instead of wrapping to 0, so the counter never goes backwards: 7 gives
    // 8, and 2^64 - 1 stays.
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

void advance_generation(RemoteRelayInner& inner) {
    inner.generation = saturating_next(inner.generation);
}

RemoteRelayNativeState::RemoteRelayNativeState(platform::shell::AppHandle app,
                                               std::shared_ptr<app_log::AppLogState> app_log,
                                               Options options)
    : app_(std::move(app)), app_log_(std::move(app_log)), timings_(options.timings),
      emit_(std::move(options.emit)) {
    if (!emit_) {
        // Copies the member because the parameter `app` has already been moved from.
        emit_ = [app = app_](std::string_view event, const Json& payload) {
            app.emit(event, payload);
        };
    }
}

RemoteRelayStatusSnapshot RemoteRelayNativeState::snapshot() {
    auto inner = lock_inner();
    return snapshot_from_inner(*inner);
}

RemoteRelayStatusSnapshot
RemoteRelayNativeState::snapshot_from_inner(const RemoteRelayInner& inner) {
    // Takes no lock itself, so a caller that already holds it can use this; snapshot would block
    // on the same mutex.
    return {inner.status, inner.last_error};
}

void RemoteRelayNativeState::emit_status(std::string_view status,
                                         std::optional<std::string> error) const {
    emit_(kRelayEventName, Json{{"event", "status"},
                                {"status", status},
                                {"error", error ? Json(std::move(*error)) : Json(nullptr)}});
}

void RemoteRelayNativeState::emit_message(const RemoteEnvelope& envelope) const {
    emit_(kRelayEventName, Json{{"event", "message"}, {"message", envelope_json(envelope)}});
}

void RemoteRelayNativeState::set_error(std::uint64_t generation, std::string message) {
    {
        auto inner = lock_inner();
        // After a disconnect the numbers differ, and an old connection's message must not replace
        // last_error. It is copied here because the event below still needs it.
        if (inner->generation == generation) {
            inner->last_error = message;
        }
    }
    emit_status("error", std::move(message));
}

void RemoteRelayNativeState::log_info(std::string_view event, std::string_view message,
                                      const Json& context) const {
    if (app_log_) {
        (void)app_log_->append_native_event("INFO", kRelayLogTarget, event, message, context);
    }
}

void RemoteRelayNativeState::log_warn(std::string_view event, std::string_view message,
                                      const Json& context) const {
    if (app_log_) {
        (void)app_log_->append_native_event("WARN", kRelayLogTarget, event, message, context);
    }
}

void RemoteRelayNativeState::disconnect(std::string reason) {
    std::string previous;
    {
        auto inner = lock_inner();
        // From here on, a set_error call with the old generation no longer records its message.
        advance_generation(*inner);
        inner->config.reset();
        inner->sessions.clear();
        inner->reconnect_attempts = 0;
        inner->last_error.reset();
        previous = std::exchange(inner->status, "idle");
        // The close command goes out before the sender is dropped. `reason` is copied for the log
        // entry below.
        if (inner->command_tx) {
            (void)inner->command_tx->send(RelayClose{reason});
            inner->command_tx.reset();
        }
    }
    log_info("disconnect", "Native desktop relay disconnected locally.",
             Json{{"reason", reason}, {"previousStatus", previous}});
    // Outside the block because the mutex is not recursive: a sink that asked for a snapshot would
    // otherwise lock up.
    emit_status("idle", std::nullopt);
}

} // namespace tarn::remote::relay
