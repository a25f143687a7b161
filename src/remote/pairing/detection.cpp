/*
 * Probes a base URL for the Trellin service by fetching its version record. The URL is normalised
 * first, so a bad one fails before any request is sent. The response then has to pass three checks
 * in turn: a 2xx status, a readable record and the expected service name.
 */
#include "remote/pairing/detection.hpp"

#include <chrono>

#include "platform/http/async_exchange.hpp"
#include "platform/http/status_text.hpp"
#include "platform/log/logger.hpp"
#include "remote/pairing/base_url.hpp"
#include "remote/pairing/log.hpp"

namespace tarn::remote::pairing {

namespace {

// Used both for connecting and for the request as a whole, so a slow connect does not add a second
// allowance.
constexpr std::chrono::milliseconds kDetectionLimit{2000};
constexpr std::string_view kNotFound = "Vesk Trellin was not found.";

} // namespace

boost::asio::awaitable<Result<TrellinVersionInfo>>
detect_trellin_runtime(std::optional<std::string> base_url) {
    TARN_CO_TRY(base, normalize_trellin_base_url(base_url));
    TARN_LOG_INFO(kLogTarget, "[trellin] runtime detection started base_url={}", base);
    platform::http::Client client;
    platform::http::Request request;
    request.url = base + "/version";
    request.connect_timeout = kDetectionLimit;
    request.timeout = kDetectionLimit;
    request.max_body_bytes = platform::http::kListingBodyLimit;
    auto response = co_await platform::http::async_send(client, std::move(request));
    if (!response) {
        TARN_LOG_INFO(kLogTarget, "[trellin] runtime detection request failed base_url={} error={}",
                      base, response.error());
        // Transport errors, non-2xx answers and foreign services share this message; the log lines
        // are what tells them apart.
        co_return fail(std::string(kNotFound));
    }
    if (response->status < 200 || response->status > 299) {
        TARN_LOG_INFO(kLogTarget,
                      "[trellin] runtime detection returned non-success base_url={} status={} {}",
                      base, response->status, platform::http::reason_phrase(response->status));
        co_return fail(std::string(kNotFound));
    }
    auto info = read_body<TrellinVersionInfo>(response->body);
    if (!info) {
        TARN_LOG_WARN(kLogTarget,
                      "[trellin] runtime detection returned invalid JSON base_url={} error={}",
                      base, info.error());
        co_return fail("Vesk Trellin did not return a valid response.");
    }
    // Another program may be listening at that address and answer with a record of the same shape,
    // so a readable reply alone is not proof.
    if (info->name != kTrellinName) {
        TARN_LOG_WARN(kLogTarget,
                      "[trellin] runtime detection found a different service base_url={} name={}",
                      base, info->name);
        co_return fail(std::string(kNotFound));
    }
    TARN_LOG_INFO(kLogTarget, "[trellin] runtime detected base_url={} version={}", base,
                  info->version);
    co_return std::move(*info);
}

} // namespace tarn::remote::pairing
