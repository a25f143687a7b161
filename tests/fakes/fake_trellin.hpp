#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "fakes/http_server.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {

// Vesk Trellin on a loopback server: its version record on /version, pairing requests on
// /v1/pairing-requests, and the user's decision posted to the callback the request named. Point
// VESKTARN_TRELLIN_URL (or a command's baseUrl) at url().
class FakeTrellin {
public:
    FakeTrellin();

    std::string url() const { return server_.url(""); }

    // What /version answers (a valid record of the service by default).
    void set_version_answer(int status, std::string body);
    // The runtime a grant names (by default a path of this server).
    void set_runtime_base_url(std::string url);
    // What the pairing request answers instead of a new request.
    void refuse_pairing(int status, std::string body);

    // The body of the last pairing request, null before the first.
    Json last_pairing_request() const;
    // The code the last pairing request was given.
    std::string last_code() const;

    // Posts the grant for the last request to its callback, as approving in the service does;
    // answers the callback's status, or -1 when it could not be reached.
    int approve(const std::string& token = "trellin-token-0123456789");
    int deny();
    // Posts `body` to the last callback URL with `content_type` (none when empty).
    int post_callback(const std::string& body,
                      const std::string& content_type = "application/json");
    // The whole grant callback the service sends for the last request, with `state` unchanged
    // unless given.
    Json grant_callback(const std::string& token, std::optional<std::string> state = {}) const;

    static Json version_record(const std::string& name = "vesk-trellin",
                               const std::string& version = "0.4.2");

private:
    mutable std::mutex mutex_;
    int version_status_ = 200;
    std::string version_body_;
    std::optional<std::pair<int, std::string>> refusal_;
    std::string runtime_base_url_;
    Json last_request_;
    std::string last_code_;
    int next_request_ = 1;
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
