#pragma once

#include <chrono>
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
// file digests; "extension-authoring/application" reads (GET) and files (POST {discordUsername})
// the account's application to publish, which then waits as "pending". Data Sync stores the encrypted objects of approved devices in memory behind
// presigned-style URLs that expire; the service never sees the root key, so it cannot read them.
// Point VESKTARN_CLOUD_SERVICE_URL at url().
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
    // The device a request's "Bearer" authorization signs in, when it is a live session.
    std::optional<std::string> device_of(const std::string& authorization) const;
    // Everything the service stores of the account of `email`, as JSON text.
    std::string stored_account(const std::string& email) const;
    std::vector<HttpRequestSeen> requests() const { return server_.requests(); }
    // The bodies of the package signing requests, in order.
    std::vector<Json> sign_requests() const;

    // Every object the sync store holds, in upload order.
    std::vector<std::string> stored_objects() const;
    // The number of committed manifests of the account of `email`.
    std::size_t manifest_count(const std::string& email) const;
    // The cursor of the account's latest committed manifest (0 when there is none).
    std::int64_t latest_cursor(const std::string& email) const;
    // Lists the committed object at `cursor` once more, under the same device at the next
    // cursor, as a service that replays old objects would; answers the new cursor.
    std::int64_t relist(const std::string& email, std::int64_t cursor);
    // URLs handed out from now on are valid for `lifetime` (by default ten minutes).
    void set_presigned_lifetime(std::chrono::milliseconds lifetime);
    // Answers the next request whose API path starts with `prefix` with `status`.
    void fail_next(const std::string& prefix, int status);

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
    struct Manifest {
        std::string id;
        std::string user_email;
        std::string device_id;
        std::string kind;
        std::int64_t size_bytes = 0;
        std::int64_t cursor = 0; // 0 until committed
        std::string object;
        std::string object_sha256;
        std::string committed_at;
        bool uploaded = false;
    };
    struct Presigned {
        std::string manifest_id;
        std::string method;
        std::chrono::steady_clock::time_point expires;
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
    Answer sync_route(const std::string& method, const std::string& path, const Json& body,
                      const Device& device);
    Answer commit(const Json& part, const Device& device);
    std::string presign(const std::string& manifest_id, const std::string& method);
    void object_route(const HttpRequestSeen& request, HttpReply& reply);
    Json manifest_json(const Manifest& manifest);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> codes_;  // code -> e-mail
    std::map<std::string, std::string> tokens_; // token -> device id
    std::vector<Device> devices_;
    std::map<std::string, Account> accounts_; // by e-mail
    std::map<std::string, Json> applications_; // extension-authoring applications, by e-mail
    std::map<std::string, Relay> relays_;     // by e-mail
    Json features_ = Json{{"dataSync", true}};
    std::vector<Json> sign_requests_;
    std::vector<Manifest> manifests_;
    std::map<std::string, std::int64_t> cursors_; // by e-mail
    std::map<std::string, Presigned> presigned_;  // by URL token
    std::map<std::string, int> failures_;         // API path prefix -> status
    std::chrono::milliseconds presigned_lifetime_{std::chrono::minutes(10)};
    int next_id_ = 1;
    LoopbackHttpServer server_;
};

} // namespace tarn::testing
