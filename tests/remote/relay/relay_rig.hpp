#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_log/state.hpp"
#include "fakes/fake_relay.hpp"
#include "fakes/test_phone.hpp"
#include "platform/json/json.hpp"
#include "remote/relay/activity.hpp"
#include "remote/relay/state.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// Waits and limits short enough for tests.
remote::relay::RelayTimings fast_relay_timings();

// The real relay commands on a harness with the relay states registered, an app log file, the
// relay's events recorded, and a fake relay service.
class RelayRig {
public:
    explicit RelayRig(remote::relay::RelayTimings timings = fast_relay_timings());

    CommandAnswer call(const std::string& command, const Json& arguments = Json::object());
    // The connect input for the fake relay with these phones and the desktop's key pair.
    Json connect_input(const std::vector<Json>& phones, bool enabled = true) const;
    CommandAnswer connect(const std::vector<Json>& phones, bool force = false);

    // The payloads of every remote-relay:event so far.
    std::vector<Json> events() const;
    std::vector<Json> messages() const;
    bool wait_for_event(const std::function<bool(const Json&)>& match,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool wait_for_status(const std::string& status,
                         std::optional<std::string> error = std::nullopt);
    bool wait_connected();

    // The app log's relay events with this code.
    std::vector<Json> log_events(const std::string& code) const;
    std::string log_text() const;
    bool wait_for_log(const std::string& code, std::size_t count = 1) const;

    // The envelopes the desktop sent of `type` (not pings), in order.
    std::vector<Json> sent(const std::string& type) const;
    bool wait_for_sent(const std::string& type, std::size_t count = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // The phone says hello and takes the desktop's ready; false when none comes.
    bool open_session(TestPhone& phone, const std::string& session_id,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

    const PhoneKeys& desktop_keys() const { return desktop_keys_; }
    FakeRelay& relay() { return relay_; }
    remote::relay::RemoteRelayNativeState& state() { return *state_; }
    remote::relay::RemoteRelayActivityState& activity() { return *activity_; }

    static constexpr const char* kToken = "relay-bearer-token-7f3a";
    static constexpr const char* kDesktopId = "desktop-1";

private:
    FakeRelay relay_;
    TempDir logs_;
    std::shared_ptr<app_log::AppLogState> log_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Json> events_;
    CommandHarness harness_;
    std::shared_ptr<remote::relay::RemoteRelayNativeState> state_;
    std::shared_ptr<remote::relay::RemoteRelayActivityState> activity_;
    PhoneKeys desktop_keys_;
};

} // namespace tarn::testing
