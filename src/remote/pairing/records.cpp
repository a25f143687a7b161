#include "remote/pairing/records.hpp"

#include <fmt/format.h>

#include "platform/http/status_text.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/text/utf8.hpp"
#include "remote/pairing/base_url.hpp"

namespace tarn::remote::pairing {

namespace {

// Answers and callbacks of the service are small; anything larger is not one.
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

bool blank(std::string_view text) {
    return platform::text::trim_unicode_whitespace(text).empty();
}

} // namespace

template <class T> Result<T> read_body(std::string_view body) {
    TARN_TRY(value, json::parse_strict(body, {.max_bytes = kMaxBodyBytes}));
    if (!value.is_object()) {
        return fail(json::mismatch(value, "an object"));
    }
    return json::read<T>(value);
}

template Result<TrellinVersionInfo> read_body(std::string_view);
template Result<TrellinPairingRequestResponse> read_body(std::string_view);
template Result<TrellinPairingCallback> read_body(std::string_view);

CallbackOutcome parse_pairing_callback(const TrellinPairingCallback& callback,
                                       std::string_view expected_state) {
    if (callback.state != expected_state) {
        return std::nullopt;
    }
    if (callback.object == kDecisionObject && callback.approved == false) {
        return Result<TrellinPairingGrant>(fail(std::string(kDenied)));
    }
    if (callback.object != kGrantObject) {
        return std::nullopt;
    }
    TrellinPairingGrant grant{callback.object,
                              callback.request_id,
                              callback.state,
                              callback.runtime_base_url.value_or(""),
                              callback.token.value_or(""),
                              callback.token_type.value_or(""),
                              callback.scope.value_or("")};
    auto valid = validate_pairing_grant(std::move(grant));
    if (!valid) {
        return std::nullopt;
    }
    return valid;
}

Result<TrellinPairingGrant> validate_pairing_grant(TrellinPairingGrant grant) {
    if (grant.object != kGrantObject || blank(grant.token) || grant.token_type != "Bearer" ||
        grant.scope != "local" || blank(grant.runtime_base_url) ||
        !normalize_trellin_base_url(grant.runtime_base_url)) {
        return fail(std::string(kInvalidApproval));
    }
    return grant;
}

std::string trellin_error_message(long status, std::string_view body) {
    const auto value = json::parse_bounded(body, {.max_bytes = kMaxBodyBytes});
    if (value && value->is_object()) {
        const auto error = value->find("error");
        if (error != value->end() && error->is_object()) {
            const auto code = error->find("code");
            if (code != error->end() && code->is_string()) {
                const auto& text = code->get_ref<const std::string&>();
                if (text == "INVALID_REQUEST") {
                    return "Vesk Trellin could not start the connection request.";
                }
                if (text == "PAIRING_REQUEST_NOT_ALLOWED") {
                    return "Vesk Trellin did not allow the connection request.";
                }
                if (text == "PAIRING_REQUEST_LIMIT_EXCEEDED") {
                    return "Too many connection requests are waiting in Vesk Trellin.";
                }
            }
        }
    }
    return fmt::format("Vesk Trellin could not start the connection request ({} {}).", status,
                       platform::http::reason_phrase(status));
}

} // namespace tarn::remote::pairing
