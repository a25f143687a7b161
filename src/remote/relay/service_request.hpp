#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/http/client.hpp"
#include "platform/result.hpp"
#include "remote/relay/types.hpp"

// One request to the relay service with the desktop's bearer token and the configured headers.
namespace tarn::remote::relay {

// The request for `path` below the configuration's server URL (the URL error as it comes).
Result<platform::http::Request> service_request(const RemoteRelayConfig& config,
                                                std::string_view method, std::string_view path);

// The whole response, or the transport's error; none when `limit` passed first.
boost::asio::awaitable<Result<std::optional<platform::http::Response>>>
send_within(platform::http::Client& client, platform::http::Request request,
            std::chrono::milliseconds limit);

} // namespace tarn::remote::relay
