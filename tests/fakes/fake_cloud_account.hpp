#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "platform/json/json.hpp"

namespace tarn::testing {

// The cloud account service on one loopback server: one-time sign-in codes, sessions, devices
// and the account's key material (envelopes and a proof secret; the root key itself never
// arrives). The first device of an account is approved, later ones wait for approval or recover
// with the proof. Each account also has this desktop's phone relay record and its paired phones.
// "extension-authoring/sign" answers a certificate and signature for an extension package's
// file digests. Point VESKTARN_CLOUD_SERVICE_URL at url().
class FakeCloudAccount {
public:
    struct Phone {
        std::string id;
        std::string name;
        std::string status; // "active" or "revoked"
        std::string encryption_public_key;
        std::string last_seen_at;
    };
    struct Device {
        std::string id;
        std::string user_email;
        std::string status; // "pending", "approved" or "revoked"
        std::string public_key;
        std::string name;
        std::string install_id;
        std::optional<Json> envelope;
    };

    FakeCloudAccount();

    std::string url() const { return server_.url(""); }

    // A code that signs `email` in once, as the browser's callback would carry it.
    std::string issue_code(const std::string& email);

    std::vector<Device> devices() const;
    // The session's `features` from now on; data sync only until set.
    void set_features(Json features);
    void add_phone(const std::string& email, Phone phone);
    std::vector<Phone> phones(const std::string& email) const;
    bool relay_enabled(const std::string& email) const;
    // Everything the service stores of the account of `email`, as JSON text.
    std::string stored_account(const std::string& email) const;
    std::vector<HttpRequestSeen> requests() const { return server_.requests(); }
    // The bodies of the package signing requests, in order.
    std::vector<Json> sign_requests() const;

private:
    struct Account {
        std::string fingerprint;
        std::string proof_secret;
        std::optional<Json> recovery_envelope;
    };
    struct Answer {
        int status;
        Json body;
    };
    struct Relay {
        bool enabled = false;
        std::string name;
        std::vector<Phone> phones;
    };

    void answer(const HttpRequestSeen& request, HttpReply& reply);
    Answer route(const std::string& method, const std::string& path, const Json& body,
                 Device* device);
    Answer exchange(const Json& body);
    Answer remote(const std::string& method, const std::string& path, const Json& body,
                  const Device& device);
    Answer session(const Device& device) const;
    Json device_json(const Device& device) const;
    Device* device_by_token(const std::optional<std::string>& authorization);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> codes_;  // code -> e-mail
    std::map<std::string, std::string> tokens_; // token -> device id
    std::vector<Device> devices_;
    std::map<std::string, Account> accounts_; // by e-mail
    std::map<std::string, Relay> relays_;     // by e-mail
    Json features_ = Json{{"dataSync", true}};
    std::vector<Json> sign_requests_;
    int next_id_ = 1;
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
