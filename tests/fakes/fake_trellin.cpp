/*
 * Serves two routes on a loopback server and plays the service's side of a pairing. The pairing
 * route stores the request body, and approve() and deny() read the callback URL and the state back
 * from it, so a pairing request has to arrive before either is called. The decision is then posted
 * to that URL as an ordinary HTTP client would. The route handlers and the setters share their
 * state under one mutex, which is let go before a decision is posted.
 */
#include "fakes/fake_trellin.hpp"

#include "platform/http/client.hpp"

namespace tarn::testing {

FakeTrellin::FakeTrellin() : version_body_(version_record().dump()) {
    server_.route("/version", [this](const HttpRequestSeen&, HttpReply& reply) {
        std::lock_guard lock(mutex_);
        reply.send(version_status_, version_body_, {{"Content-Type", "application/json"}});
    });
    server_.route("/v1/pairing-requests", [this](const HttpRequestSeen& request, HttpReply& reply) {
        std::lock_guard lock(mutex_);
        // With exceptions turned off, a malformed body is stored as a discarded value instead of
        // throwing out of the handler. It is stored before the refusal check, so a refused request
        // can be inspected too.
        last_request_ = Json::parse(request.body, nullptr, false);
        // A refusal uses up no number and leaves the last code as it was.
        if (refusal_) {
            reply.send(refusal_->first, refusal_->second, {{"Content-Type", "application/json"}});
            return;
        }
        // The first request takes number 1, so it is answered with id "pr_1" and code "TRL-4001",
        // and the counter moves on to 2.
        const int number = next_request_++;
        last_code_ = "TRL-" + std::to_string(4000 + number);
        const Json answer{{"id", "pr_" + std::to_string(number)},
                          {"code", last_code_},
                          {"expiresAt", "2030-01-01T00:05:00Z"},
                          {"status", "pending"}};
        reply.send(201, answer.dump(), {{"Content-Type", "application/json"}});
    });
}

void FakeTrellin::set_version_answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    version_status_ = status;
    version_body_ = std::move(body);
}

void FakeTrellin::set_runtime_base_url(std::string url) {
    std::lock_guard lock(mutex_);
    runtime_base_url_ = std::move(url);
}

// The refusal stays in force for later pairing requests too; a second call replaces it.
void FakeTrellin::refuse_pairing(int status, std::string body) {
    std::lock_guard lock(mutex_);
    refusal_ = std::pair{status, std::move(body)};
}

Json FakeTrellin::last_pairing_request() const {
    std::lock_guard lock(mutex_);
    return last_request_;
}

std::string FakeTrellin::last_code() const {
    std::lock_guard lock(mutex_);
    return last_code_;
}

Json FakeTrellin::version_record(const std::string& name, const std::string& version) {
    return {{"object", "vesk.trellin.version"},
            {"name", name},
            {"version", version},
            {"commit", "4be1c0d"},
            {"buildDate", "2026-11-02T10:00:00Z"},
            {"goVersion", "go1.23.4"},
            {"platform", "linux/amd64"}};
}

// The request id is the counter less one: after the first accepted request the counter is 2 and
// the grant names "pr_1". The default for the state is worked out even when `state` is given, so a
// pairing request must have been stored in either case. An empty string passed as `state` is sent
// as it is, since it counts as given.
Json FakeTrellin::grant_callback(const std::string& token, std::optional<std::string> state) const {
    std::lock_guard lock(mutex_);
    return {{"object", "vesk.trellin.pairing_grant"},
            {"requestId", "pr_" + std::to_string(next_request_ - 1)},
            {"state", state.value_or(last_request_.value("state", ""))},
            {"runtimeBaseUrl",
             runtime_base_url_.empty() ? server_.url("/runtime/v1") : runtime_base_url_},
            {"token", token},
            {"tokenType", "Bearer"},
            {"scope", "local"}};
}

int FakeTrellin::approve(const std::string& token) {
    return post_callback(grant_callback(token).dump());
}

int FakeTrellin::deny() {
    // The decision is built in its own scope because post_callback() locks the same mutex, which
    // is not recursive.
    Json decision;
    {
        std::lock_guard lock(mutex_);
        decision = {{"object", "vesk.trellin.pairing_decision"},
                    {"requestId", "pr_" + std::to_string(next_request_ - 1)},
                    {"state", last_request_.value("state", "")},
                    {"approved", false}};
    }
    return post_callback(decision.dump());
}

int FakeTrellin::post_callback(const std::string& body, const std::string& content_type) {
    platform::http::Request request;
    request.method = "POST";
    {
        // The lock covers just the reading of the URL. Holding it during the send would block the
        // routes for as long as the callback takes to answer.
        std::lock_guard lock(mutex_);
        request.url = last_request_.value("callbackUrl", "");
    }
    if (!content_type.empty()) {
        request.headers.push_back({"Content-Type", content_type});
    }
    request.body = body;
    request.timeout = std::chrono::seconds(5);
    request.proxy = platform::http::Proxy{};
    platform::http::Client client;
    auto response = client.send(request);
    // A status such as 400 is still a response and is passed on; -1 means that the send gave none.
    return response ? static_cast<int>(response->status) : -1;
}

} // namespace tarn::testing
