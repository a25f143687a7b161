#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/result.hpp"
#include "platform/url/url.hpp"

// The HTTP client of the web tools and how it finds and reaches hosts.
namespace tarn::web::common {

inline constexpr std::string_view kWebUserAgent = "VeskTarn/0.1.2";
inline constexpr std::string_view kWebAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,text/plain;q=0.8,application/json;"
    "q=0.8,*/*;q=0.2";
inline constexpr std::chrono::milliseconds kWebRequestTimeout{15'000};

// A URL that passed the address test, with the addresses its host name resolved to (none for an
// address host).
struct CheckedUrl {
    platform::url::Url url;
    std::vector<std::string> addresses;
};

// The port a request to the URL goes to: its own, else the scheme's.
std::uint16_t effective_port(const platform::url::Url& url);

// The addresses of a host name for a port, or the resolver's error text.
using Resolver =
    std::function<Result<std::vector<std::string>>(const std::string& host, std::uint16_t port)>;
// Points a request for a checked URL at where it connects.
using Connector = std::function<void(platform::http::Request&, const CheckedUrl&)>;

struct WebNetwork {
    Resolver resolve;
    Connector connect;
};

// The system resolver, and connections made to exactly the addresses that were checked, so a
// name that answers differently a moment later cannot lead the request elsewhere (with the hosts
// of a window test routed, see test_hosts.hpp).
WebNetwork system_web_network();
Result<std::vector<std::string>> resolve_with_system(const std::string& host, std::uint16_t port);
void connect_to_checked_addresses(platform::http::Request& request, const CheckedUrl& checked);

// The HTTP client every web tool call sends through: one transfer thread kept for the process,
// so a call starts no thread of its own and connections a site keeps open serve later calls.
platform::http::Client& shared_web_http_client();

// One tool call's client: never follows redirects itself and ignores proxy settings, so every
// hop goes through the address test.
struct WebClient {
    platform::http::Client& http = shared_web_http_client();
    WebNetwork network;
    std::chrono::milliseconds timeout = kWebRequestTimeout;
    // When set, no request runs past it.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    // A GET with the user agent, the time limit and the connection for `checked`.
    platform::http::Request request_for(const CheckedUrl& checked) const;
};

// Errors: "Failed to create web client: {}".
Result<std::unique_ptr<WebClient>> build_web_client(WebNetwork network = system_web_network());

} // namespace tarn::web::common
