/*
 * Sets up the desktop side for the relay tests and gives them ways to act on it and wait for
 * results. Commands go through the harness to the registered relay states, and their effects are
 * read back from three places: the recorded events, the app log file and the envelopes that the
 * fake relay received. The emit callback can run while a test is reading, so mutex_ guards events_
 * and changed_ wakes the waiters. Waits return false at their limit and leave the failure to the
 * caller.
 */
#include "relay_rig.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace tarn::testing {

using namespace std::chrono_literals;

// Fields not set here, such as send_queue_bytes and frame_log_burst, keep their defaults; a test
// that needs others changes the returned copy before it builds the rig.
remote::relay::RelayTimings fast_relay_timings() {
    remote::relay::RelayTimings timings;
    timings.token_limit = 2s;
    timings.open_limit = 2s;
    timings.settings_limit = 2s;
    timings.ping_period = 200ms;
    timings.keepalive_limit = 1500ms;
    timings.gap_wait = 300ms;
    timings.reconnect_unit = 50ms;
    timings.reconnect_cap = 400ms;
    return timings;
}

RelayRig::RelayRig(remote::relay::RelayTimings timings)
    : logs_("tarn-relay-log"), desktop_keys_(PhoneKeys::generate()) {
    auto log = app_log::AppLogState::open(logs_.path() / "app.log");
    // Throws because gtest's ASSERT macros return from the function, which a constructor does not
    // allow.
    if (!log) {
        throw std::runtime_error(log.error());
    }
    log_ = *log;
    remote::relay::RemoteRelayNativeState::Options options;
    options.timings = timings;
    // The callback holds `this`, so the rig must not move. mutex_, changed_ and events_ are
    // declared before harness_ and state_, and so outlive them when the members are destroyed in
    // reverse order.
    options.emit = [this](std::string_view, const Json& payload) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(payload);
        }
        // Notified after the lock is released, so that a woken waiter does not block on it at
        // once.
        changed_.notify_all();
    };
    state_ = std::make_shared<remote::relay::RemoteRelayNativeState>(harness_.app(), log_,
                                                                     std::move(options));
    activity_ = std::make_shared<remote::relay::RemoteRelayActivityState>();
    harness_.app().manage(state_);
    harness_.app().manage(activity_);
}

CommandAnswer RelayRig::call(const std::string& command, const Json& arguments) {
    return harness_.call(command, arguments);
}

Json RelayRig::connect_input(const std::vector<Json>& phones, bool enabled) const {
    return Json{{"serverUrl", relay_.server_url()},
                {"token", kToken},
                {"syncHeaders", {{"X-Vesk-Client", "desktop-test"}}},
                {"desktop",
                 {{"deviceId", kDesktopId},
                  {"name", "Test desktop"},
                  {"online", true},
                  {"enabled", enabled}}},
                {"mobileDevices", phones},
                {"encryptionKeypair",
                 {{"publicKey", desktop_keys_.public_text()},
                  {"privateKey", desktop_keys_.private_text()}}},
                {"reason", "test"}};
}

CommandAnswer RelayRig::connect(const std::vector<Json>& phones, bool force) {
    Json input = connect_input(phones);
    input["force"] = force;
    return call("remote_relay_connect", Json{{"input", input}});
}

std::vector<Json> RelayRig::events() const {
    // Returns a copy made under the lock, so callers can walk it while more events arrive.
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Json> RelayRig::messages() const {
    std::vector<Json> found;
    for (const auto& event : events()) {
        if (event["event"] == "message") {
            found.push_back(event["message"]);
        }
    }
    return found;
}

bool RelayRig::wait_for_event(const std::function<bool(const Json&)>& match,
                              std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Events recorded before the call count too, so waiting again for a status already seen
    // returns at once. The match runs with mutex_ held and must not call events() or messages(),
    // which would lock it a second time.
    return changed_.wait_for(lock, limit,
                             [&] { return std::any_of(events_.begin(), events_.end(), match); });
}

bool RelayRig::wait_for_status(const std::string& status, std::optional<std::string> error) {
    return wait_for_event([&](const Json& event) {
        return event["event"] == "status" && event["status"] == status &&
               (!error || event["error"] == *error);
    });
}

bool RelayRig::wait_connected() {
    // Waits for both ends, as the desktop's event and the relay's own count of open sockets need
    // not change together.
    return wait_for_status("connected") &&
           relay_.wait_until([this] { return relay_.open_connections() > 0; });
}

std::string RelayRig::log_text() const {
    std::ifstream file(log_->path());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<Json> RelayRig::log_events(const std::string& code) const {
    std::vector<Json> found;
    std::istringstream lines(log_text());
    for (std::string line; std::getline(lines, line);) {
        // Parsing without exceptions turns a half-written last line into a discarded value, which
        // is no object and is skipped; a later call reads the file again.
        Json entry = Json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("target", "") == "desktop.relay" &&
            entry.value("event", "") == code) {
            found.push_back(entry);
        }
    }
    return found;
}

bool RelayRig::wait_for_log(const std::string& code, std::size_t count) const {
    return relay_.wait_until([&] { return log_events(code).size() >= count; });
}

std::vector<Json> RelayRig::sent(const std::string& type) const {
    std::vector<Json> found;
    for (const auto& envelope : relay_.envelopes()) {
        if (envelope.value("type", "") == type) {
            found.push_back(envelope);
        }
    }
    return found;
}

bool RelayRig::wait_for_sent(const std::string& type, std::size_t count,
                             std::chrono::milliseconds limit) const {
    return relay_.wait_until([&] { return sent(type).size() >= count; }, limit);
}

bool RelayRig::open_session(TestPhone& phone, const std::string& session_id,
                            std::chrono::milliseconds limit) {
    // Counted before the hello, so an older ready is not taken for the answer: with one already
    // sent, the wait is for two.
    const std::size_t before = sent("secure.ready").size();
    relay_.push(relay_frame({phone.hello(session_id)}));
    if (!wait_for_sent("secure.ready", before + 1, limit)) {
        return false;
    }
    // Takes the newest ready, so open sessions one at a time; a ready for another phone arriving
    // in between would be picked up here.
    return phone.accept_ready(sent("secure.ready").back(), desktop_keys_.public_text());
}

} // namespace tarn::testing
