/*
 * Runs a pairing session from request to grant. create_pairing_request starts a callback listener,
 * stores it with its outcome under a new session id and tells the service where to post.
 * finish_pairing claims that session and sleeps on the outcome, which the listener fills from its
 * own coroutines. Both finishing and cancelling remove the session through
 * TrellinPairingState::stop, which also stops the listener. The state's mutex guards the session
 * map and is not held while a coroutine waits.
 */
#include "remote/pairing/pairing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/http/async_exchange.hpp"
#include "platform/http/status_text.hpp"
#include "platform/log/logger.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "remote/pairing/base_url.hpp"
#include "remote/pairing/log.hpp"

namespace tarn::remote::pairing {

namespace {

// Dropping the four hyphens shortens the 36-character UUID to 32 characters.
std::string new_id() {
    std::string id = platform::random::new_uuid_v4();
    std::erase(id, '-');
    return id;
}

std::string trimmed(const std::string& text) {
    return std::string(platform::text::trim_unicode_whitespace(text));
}

} // namespace

void TrellinPairingState::insert(const std::string& id, PairingSession session) {
    std::lock_guard lock(mutex_);
    sessions_.insert_or_assign(id, std::move(session));
}

// Checks and sets the waiting mark under one lock, so two finish calls cannot both claim a
// session. The returned shared_ptr keeps the outcome alive after the session is erased.
Result<std::shared_ptr<PairingOutcome>>
TrellinPairingState::take_for_waiting(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        // Ids that were never issued, or whose session has finished or been cancelled, also get
        // this message.
        return fail(std::string(kExpired));
    }
    if (found->second.waiting) {
        return fail("The Trellin connection request is already waiting.");
    }
    found->second.waiting = true;
    return found->second.outcome;
}

std::optional<PairingSession> TrellinPairingState::stop(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    // Moved out before erase, which would otherwise destroy the session that is still needed for
    // stopping the listener and for the return value.
    PairingSession session = std::move(found->second);
    sessions_.erase(found);
    session.listener->stop();
    return session;
}

boost::asio::awaitable<Result<TrellinPairingStart>>
create_pairing_request(TrellinPairingState& state, boost::asio::any_io_executor executor,
                       std::optional<std::string> base_url) {
    TARN_CO_TRY(base, normalize_trellin_base_url(base_url));
    TARN_LOG_INFO(kLogTarget, "[trellin] pairing request setup started base_url={}", base);
    const std::string session_id = new_id();
    // Separate from the session id: this value goes to the service and must come back in the
    // callback, while the session id is given to the caller and is not in the request body.
    const std::string state_value = new_id();
    auto outcome = std::make_shared<PairingOutcome>();
    // Binding comes before the request because the callback URL in the body needs the port.
    auto listener = CallbackListener::bind(executor, state_value, outcome);
    if (!listener) {
        co_return fail("Failed to prepare the Trellin connection: " + listener.error());
    }
    const std::uint16_t port = (*listener)->port();
    TARN_LOG_INFO(kLogTarget, "[trellin] pairing callback listener started session_id={} port={}",
                  session_id, port);
    (*listener)->start(state.limits().listener_lifetime);
    // The listener runs and the session is stored before the request goes out, so a callback can
    // be received even before the service's answer, and the failure paths below can cancel by id.
    state.insert(session_id, PairingSession{outcome, *listener});

    const CreatePairingRequest body{"Vesk Tarn", "com.vesk.tarn",
                                    fmt::format("http://127.0.0.1:{}{}", port, kCallbackPath),
                                    state_value};
    platform::http::Client client;
    platform::http::Request request;
    request.method = "POST";
    request.url = base + "/v1/pairing-requests";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json::write(body).dump();
    request.connect_timeout = state.limits().request_timeout;
    request.timeout = state.limits().request_timeout;
    request.max_body_bytes = platform::http::kListingBodyLimit;
    auto response = co_await platform::http::async_send(client, std::move(request));
    if (!response) {
        TARN_LOG_WARN(kLogTarget,
                      "[trellin] pairing request failed session_id={} base_url={} error={}",
                      session_id, base, response.error());
        // Without this the listener would stay open until its lifetime ran out, for a session
        // whose id the caller never receives.
        cancel_pairing(state, session_id);
        co_return fail("Could not reach Vesk Trellin. Make sure it is open.");
    }
    if (response->status < 200 || response->status > 299) {
        TARN_LOG_WARN(
            kLogTarget, "[trellin] pairing request rejected session_id={} base_url={} status={} {}",
            session_id, base, response->status, platform::http::reason_phrase(response->status));
        std::string message = trellin_error_message(response->status, response->body);
        cancel_pairing(state, session_id);
        co_return fail(std::move(message));
    }
    auto answer = read_body<TrellinPairingRequestResponse>(response->body);
    if (!answer) {
        TARN_LOG_WARN(
            kLogTarget,
            "[trellin] pairing request returned invalid JSON session_id={} base_url={} error={}",
            session_id, base, answer.error());
        cancel_pairing(state, session_id);
        co_return fail("Vesk Trellin did not return a valid pairing request.");
    }
    TARN_LOG_INFO(kLogTarget,
                  "[trellin] pairing request created session_id={} request_id={} expires_at={}",
                  session_id, answer->id, answer->expires_at);
    co_return TrellinPairingStart{session_id, answer->id, answer->code, answer->expires_at, base};
}

boost::asio::awaitable<Result<TrellinPairingGrant>> finish_pairing(TrellinPairingState& state,
                                                                   std::string session_id) {
    const std::string id = trimmed(session_id);
    // A refused second finish call leaves here, before the stop below, so it does not end the
    // session the first call is waiting on.
    TARN_CO_TRY(outcome, state.take_for_waiting(id));
    TARN_LOG_INFO(kLogTarget, "[trellin] waiting for pairing approval session_id={}", id);
    // The listener's lifetime began at creation and this limit begins now. With both at 300
    // seconds and a finish call 20 seconds after the start, the listener delivers kExpired about
    // 280 seconds into the wait.
    auto result = co_await outcome->wait(state.limits().finish_wait);
    if (result) {
        // Validation can turn an approved grant into an error, which is why result is tested again
        // below.
        result = validate_pairing_grant(std::move(*result));
    }
    if (result) {
        TARN_LOG_INFO(kLogTarget,
                      "[trellin] pairing approved session_id={} request_id={} runtime_base_url={} "
                      "scope={}",
                      id, result->request_id, result->runtime_base_url, result->scope);
    } else {
        TARN_LOG_WARN(kLogTarget, "[trellin] pairing did not complete session_id={} error={}", id,
                      result.error());
    }
    // Runs for success and failure alike. After a cancel the session is already gone and this does
    // nothing.
    state.stop(id);
    co_return result;
}

void cancel_pairing(TrellinPairingState& state, std::string session_id) {
    const std::string id = trimmed(session_id);
    TARN_LOG_INFO(kLogTarget, "[trellin] cancelling pairing session session_id={}", id);
    // Removing the session first makes later finish calls fail, then cancel wakes one that already
    // holds the outcome. An unknown id has no effect.
    if (auto session = state.stop(id)) {
        session->outcome->cancel();
    }
}

} // namespace tarn::remote::pairing
