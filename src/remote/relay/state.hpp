#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_log/state.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"
#include "remote/relay/command_queue.hpp"
#include "remote/relay/protocol.hpp"
#include "remote/relay/types.hpp"

// The relay client's shared state: configuration, status, last error, the phones' secure sessions
// and the queue into the running connection task, behind one short blocking lock that is never
// held across a network wait, a sleep or an event.
namespace tarn::remote::relay {

inline constexpr std::string_view kRelayEventName = "remote-relay:event";
inline constexpr std::string_view kRelayLogTarget = "desktop.relay";

// The relay's waits and limits; tests shorten them.
struct RelayTimings {
    std::chrono::milliseconds token_limit{30'000};
    std::chrono::milliseconds open_limit{30'000};
    std::chrono::milliseconds settings_limit{30'000};
    std::chrono::milliseconds ping_period{25'000};
    // Also the longest a write may take: a relay that stops reading stalls it.
    std::chrono::milliseconds keepalive_limit{65'000};
    // Queued beyond this, the connection ends.
    std::size_t send_queue_bytes = kMaxQueuedSendBytes;
    std::chrono::milliseconds gap_wait{2'000};
    // Hellos of phones without a known key refresh the phone list at most this often.
    std::chrono::milliseconds settings_refresh_gap{10'000};
    // What the relay or a phone can have logged at will (refused and ignored messages, hellos,
    // stale boxes, pongs and errors) is logged at most `frame_log_burst` times per period; the
    // entry after a quiet period counts those left out.
    std::chrono::milliseconds frame_log_period{10'000};
    std::uint32_t frame_log_burst = 20;
    // The reconnect delay is min(reconnect_unit * 2^n, reconnect_cap).
    std::chrono::milliseconds reconnect_unit{1'000};
    std::chrono::milliseconds reconnect_cap{30'000};
};

using RelayEventSink = std::function<void(std::string_view event, const Json& payload)>;

struct RemoteRelayInner {
    std::string status = "idle";
    std::optional<RemoteRelayConfig> config;
    std::optional<std::string> last_error;
    std::map<std::string, RemoteCryptoSession> sessions;
    std::uint64_t generation = 0;
    std::optional<RelayCommandSender> command_tx;
    std::uint32_t reconnect_attempts = 0;
    std::optional<std::chrono::steady_clock::time_point> settings_refreshed_at;
    // Phone messages refused since the start, and the log budget of the current period.
    std::uint64_t refused_frames = 0;
    std::chrono::steady_clock::time_point frame_log_window{};
    std::uint32_t frame_log_used = 0;
    std::uint64_t frame_log_skipped = 0;
};

// Saturating increments.
void advance_generation(RemoteRelayInner& inner);
std::uint64_t saturating_next(std::uint64_t value);

class RemoteRelayNativeState {
public:
    struct Options {
        RelayTimings timings;
        // Null: the application's own emit, to every window.
        RelayEventSink emit;
    };

    RemoteRelayNativeState(platform::shell::AppHandle app,
                           std::shared_ptr<app_log::AppLogState> app_log)
        : RemoteRelayNativeState(std::move(app), std::move(app_log), Options{}) {}
    RemoteRelayNativeState(platform::shell::AppHandle app,
                           std::shared_ptr<app_log::AppLogState> app_log, Options options);
    RemoteRelayNativeState(const RemoteRelayNativeState&) = delete;
    RemoteRelayNativeState& operator=(const RemoteRelayNativeState&) = delete;

    // The inner state, locked while this lives.
    class Locked {
    public:
        explicit Locked(RemoteRelayNativeState& state)
            : lock_(state.mutex_), inner_(&state.inner_) {}
        RemoteRelayInner* operator->() const { return inner_; }
        RemoteRelayInner& operator*() const { return *inner_; }
        void unlock() { lock_.unlock(); }

    private:
        std::unique_lock<std::mutex> lock_;
        RemoteRelayInner* inner_;
    };

    Locked lock_inner() { return Locked(*this); }
    RemoteRelayStatusSnapshot snapshot();
    static RemoteRelayStatusSnapshot snapshot_from_inner(const RemoteRelayInner& inner);

    // Events to the interface; never under the lock.
    void emit_status(std::string_view status, std::optional<std::string> error) const;
    void emit_message(const RemoteEnvelope& envelope) const;

    // Records `message` as the last error while `generation` is current; emits status "error"
    // with it in every case.
    void set_error(std::uint64_t generation, std::string message);

    // Native log events of target "desktop.relay"; a failed write is ignored.
    void log_info(std::string_view event, std::string_view message, const Json& context) const;
    void log_warn(std::string_view event, std::string_view message, const Json& context) const;

    // Drops the configuration, the sessions and the connection; status "idle".
    void disconnect(std::string reason);

    const platform::shell::AppHandle& app() const { return app_; }
    platform::http::Client& client() { return client_; }
    const RelayTimings& timings() const { return timings_; }

private:
    platform::shell::AppHandle app_;
    std::shared_ptr<app_log::AppLogState> app_log_;
    RelayTimings timings_;
    RelayEventSink emit_;
    platform::http::Client client_;
    std::mutex mutex_;
    RemoteRelayInner inner_;
};

} // namespace tarn::remote::relay
