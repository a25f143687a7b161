#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The records exchanged with Vesk Trellin and with the interface.
namespace tarn::remote::pairing {

inline constexpr std::string_view kTrellinName = "vesk-trellin";
inline constexpr std::string_view kGrantObject = "vesk.trellin.pairing_grant";
inline constexpr std::string_view kDecisionObject = "vesk.trellin.pairing_decision";
inline constexpr std::string_view kInvalidApproval =
    "Vesk Trellin did not return a valid approval.";
inline constexpr std::string_view kDenied = "The request was denied in Vesk Trellin. Try again.";

// The service's answer on /version, returned to the interface with these seven keys.
struct TrellinVersionInfo {
    std::string object;
    std::string name;
    std::string version;
    std::string commit;
    std::string build_date;
    std::string go_version;
    std::string platform;
};

// The body of the pairing request.
struct CreatePairingRequest {
    std::string client_name;
    std::string client_id;
    std::string callback_url;
    std::string state;
};

// The service's success answer to the pairing request.
struct TrellinPairingRequestResponse {
    std::string id;
    std::string code;
    std::string expires_at;
};

// What the service posts to the callback.
struct TrellinPairingCallback {
    std::string object;
    std::string request_id;
    std::string state;
    std::optional<std::string> runtime_base_url;
    std::optional<std::string> token;
    std::optional<std::string> token_type;
    std::optional<std::string> scope;
    std::optional<bool> approved;
};

// The approval: a bearer token for the service's runtime. The token is a secret: never logged.
struct TrellinPairingGrant {
    std::string object;
    std::string request_id;
    std::string state;
    std::string runtime_base_url;
    std::string token;
    std::string token_type;
    std::string scope;
};

// What the create command answers.
struct TrellinPairingStart {
    std::string session_id;
    std::string request_id;
    std::string code;
    std::string expires_at;
    std::string base_url;
};

// A record read from a whole body of outside JSON: one object, no key twice, nothing after it.
template <class T> Result<T> read_body(std::string_view body);

// The outcome of a callback: the grant, a denial's message, or a rejection (none).
using CallbackOutcome = std::optional<Result<TrellinPairingGrant>>;

// The grant, the denial or the rejection a callback for the session of `expected_state` carries.
CallbackOutcome parse_pairing_callback(const TrellinPairingCallback& callback,
                                       std::string_view expected_state);

// The grant unchanged when it is a local bearer grant for a valid base URL; else kInvalidApproval.
Result<TrellinPairingGrant> validate_pairing_grant(TrellinPairingGrant grant);

// The message for the interface when the service refused the pairing request.
std::string trellin_error_message(long status, std::string_view body);

} // namespace tarn::remote::pairing

namespace tarn::json {

#define TARN_TRELLIN_FIELD_(Type, key, member) field(key, &remote::pairing::Type::member)

template <> struct RecordFields<remote::pairing::TrellinVersionInfo> {
    static constexpr auto list =
        std::make_tuple(TARN_TRELLIN_FIELD_(TrellinVersionInfo, "object", object),
                        TARN_TRELLIN_FIELD_(TrellinVersionInfo, "name", name),
                        TARN_TRELLIN_FIELD_(TrellinVersionInfo, "version", version),
                        TARN_TRELLIN_FIELD_(TrellinVersionInfo, "commit", commit),
                        TARN_TRELLIN_FIELD_(TrellinVersionInfo, "buildDate", build_date),
                        TARN_TRELLIN_FIELD_(TrellinVersionInfo, "goVersion", go_version),
                        TARN_TRELLIN_FIELD_(TrellinVersionInfo, "platform", platform));
};
template <> struct RecordFields<remote::pairing::CreatePairingRequest> {
    static constexpr auto list =
        std::make_tuple(TARN_TRELLIN_FIELD_(CreatePairingRequest, "clientName", client_name),
                        TARN_TRELLIN_FIELD_(CreatePairingRequest, "clientId", client_id),
                        TARN_TRELLIN_FIELD_(CreatePairingRequest, "callbackUrl", callback_url),
                        TARN_TRELLIN_FIELD_(CreatePairingRequest, "state", state));
};
template <> struct RecordFields<remote::pairing::TrellinPairingRequestResponse> {
    static constexpr auto list = std::make_tuple(
        TARN_TRELLIN_FIELD_(TrellinPairingRequestResponse, "id", id),
        TARN_TRELLIN_FIELD_(TrellinPairingRequestResponse, "code", code),
        TARN_TRELLIN_FIELD_(TrellinPairingRequestResponse, "expiresAt", expires_at));
};
template <> struct RecordFields<remote::pairing::TrellinPairingCallback> {
    static constexpr auto list = std::make_tuple(
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "object", object),
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "requestId", request_id),
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "state", state),
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "runtimeBaseUrl", runtime_base_url),
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "token", token),
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "tokenType", token_type),
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "scope", scope),
        TARN_TRELLIN_FIELD_(TrellinPairingCallback, "approved", approved));
};
template <> struct RecordFields<remote::pairing::TrellinPairingGrant> {
    static constexpr auto list = std::make_tuple(
        TARN_TRELLIN_FIELD_(TrellinPairingGrant, "object", object),
        TARN_TRELLIN_FIELD_(TrellinPairingGrant, "requestId", request_id),
        TARN_TRELLIN_FIELD_(TrellinPairingGrant, "state", state),
        TARN_TRELLIN_FIELD_(TrellinPairingGrant, "runtimeBaseUrl", runtime_base_url),
        TARN_TRELLIN_FIELD_(TrellinPairingGrant, "token", token),
        TARN_TRELLIN_FIELD_(TrellinPairingGrant, "tokenType", token_type),
        TARN_TRELLIN_FIELD_(TrellinPairingGrant, "scope", scope));
};
template <> struct RecordFields<remote::pairing::TrellinPairingStart> {
    static constexpr auto list =
        std::make_tuple(TARN_TRELLIN_FIELD_(TrellinPairingStart, "sessionId", session_id),
                        TARN_TRELLIN_FIELD_(TrellinPairingStart, "requestId", request_id),
                        TARN_TRELLIN_FIELD_(TrellinPairingStart, "code", code),
                        TARN_TRELLIN_FIELD_(TrellinPairingStart, "expiresAt", expires_at),
                        TARN_TRELLIN_FIELD_(TrellinPairingStart, "baseUrl", base_url));
};

#undef TARN_TRELLIN_FIELD_

} // namespace tarn::json
