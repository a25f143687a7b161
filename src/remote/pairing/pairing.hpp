#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "remote/pairing/callback_listener.hpp"
#include "remote/pairing/outcome.hpp"
#include "remote/pairing/records.hpp"

// Pairing with Vesk Trellin: a pairing request names a one-shot callback listener on loopback,
// the user approves in the service, and the service posts the grant there.
namespace tarn::remote::pairing {

struct PairingLimits {
    // How long a finish call waits for the outcome.
    std::chrono::milliseconds finish_wait{std::chrono::seconds(300)};
    // How long a session's callback listener serves at most.
    std::chrono::milliseconds listener_lifetime{std::chrono::seconds(300)};
    // The pairing request, from connecting to the whole answer.
    std::chrono::milliseconds request_timeout{std::chrono::seconds(10)};
};

struct PairingSession {
    std::shared_ptr<PairingOutcome> outcome;
    std::shared_ptr<CallbackListener> listener;
    // Set by the finish call that waits; only one may.
    bool waiting = false;
};

// The pending pairing sessions by id, registered once at start.
class TrellinPairingState {
public:
    explicit TrellinPairingState(PairingLimits limits = {}) : limits_(limits) {}

    const PairingLimits& limits() const { return limits_; }

    void insert(const std::string& id, PairingSession session);
    // The session's outcome, marked as waited for; an error when unknown or already waited for.
    Result<std::shared_ptr<PairingOutcome>> take_for_waiting(const std::string& id);
    // Removes the session and stops its listener; the removed session, when there was one.
    std::optional<PairingSession> stop(const std::string& id);

private:
    const PairingLimits limits_;
    std::mutex mutex_;
    std::map<std::string, PairingSession> sessions_;
};

// Opens the callback listener, registers the session and posts the pairing request to the
// service at `base_url` (normalised).
boost::asio::awaitable<Result<TrellinPairingStart>>
create_pairing_request(TrellinPairingState& state, boost::asio::any_io_executor executor,
                       std::optional<std::string> base_url);

// Waits for the session's outcome and ends the session.
boost::asio::awaitable<Result<TrellinPairingGrant>> finish_pairing(TrellinPairingState& state,
                                                                   std::string session_id);

// Ends the session; a finish call waiting for it returns kCancelled.
void cancel_pairing(TrellinPairingState& state, std::string session_id);

} // namespace tarn::remote::pairing
