#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "context_saver/records.hpp"
#include "platform/http/client.hpp"
#include "platform/result.hpp"

// The Context Saver's HTTP exchanges: the release lookup and the installer's downloads.
namespace tarn::context_saver::http {

inline constexpr std::chrono::seconds kConnectTimeout{15};
inline constexpr std::chrono::seconds kRequestTimeout{120};

// Where progress goes: the installer's events, or a test's record.
using ProgressSink = std::function<void(const ContextSaverProgress&)>;

// Progress of one body: `message` followed by the percent received, the fraction mapped onto
// `start`..`end`.
struct BodyProgress {
    const ProgressSink& sink;
    std::string stage;
    std::string message;
    double start = 0;
    double end = 0;
};

// A GET with the user agent "VeskTarn/ContextSaver", redirects followed and the given limit for
// the whole exchange.
platform::http::Request context_saver_request(std::string url,
                                              std::chrono::milliseconds timeout = kRequestTimeout);

// Sends the request and reads its whole body, blocking. A transport failure or a status other
// than 2xx gives "{failure_prefix}: {cause}"; a failure while reading the body
// "{body_failure_prefix}: {cause}". With `progress`, every chunk reports the bytes so far
// against the announced length, else `fallback_size`.
Result<std::string>
read_response_bytes(platform::http::Client& client, const platform::http::Request& request,
                    std::string_view failure_prefix, const std::optional<BodyProgress>& progress,
                    std::uint64_t fallback_size,
                    std::string_view body_failure_prefix = "Context Saver download failed");

} // namespace tarn::context_saver::http
