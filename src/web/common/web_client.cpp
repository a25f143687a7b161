/*
 * Supplies name lookup and connection pinning for web calls and builds the GET requests that use
 * them. The resolver yields address texts, validation stores them in a CheckedUrl, and the
 * connector writes them into the request, so lookup and connection rest on one list. request_for
 * only prepares a request; the caller starts it on the HTTP client shared by the process.
 */
#include "web/common/web_client.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "web/common/test_hosts.hpp"

namespace tarn::web::common {

// Expects a checked scheme: anything but "https" without a port of its own gets 80.
std::uint16_t effective_port(const platform::url::Url& url) {
    if (url.port) {
        return *url.port;
    }
    return url.scheme == "https" ? 443 : 80;
}

Result<std::vector<std::string>> resolve_with_system(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0) {
        return fail(::gai_strerror(code));
    }
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        // Formed before the family is known to fit; inet_ntop reads through it only after the
        // family test below.
        const void* raw =
            entry->ai_family == AF_INET
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) &&
            ::inet_ntop(entry->ai_family, raw, text, sizeof text) != nullptr) {
            addresses.emplace_back(text);
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Adds entries of the form "host:port:first,[second]". IPv6 addresses get brackets because a colon
// also separates the fields, and the port must be the one the request uses for the entry to apply.
void connect_to_checked_addresses(platform::http::Request& request, const CheckedUrl& checked) {
    if (checked.addresses.empty() || !checked.url.host) {
        return; // an address host: nothing to resolve
    }
    std::string list;
    for (const auto& address : checked.addresses) {
        list += (list.empty() ? "" : ",") +
                (address.find(':') != std::string::npos ? "[" + address + "]" : address);
    }
    const auto port = effective_port(checked.url);
    std::string host = *checked.url.host;
    request.resolve.push_back(fmt::format("{}:{}:{}", host, port, list));
    // The same name written with a trailing dot may be looked up without it.
    while (!host.empty() && host.back() == '.') {
        // Drops one dot per round and pins each shorter spelling: "a.." ends up with entries for
        // "a..", "a." and "a".
        host.pop_back();
        request.resolve.push_back(fmt::format("{}:{}:{}", host, port, list));
    }
}

WebNetwork system_web_network() {
    return network_with_test_hosts({resolve_with_system, connect_to_checked_addresses});
}

// Built on first use; threads that arrive together wait for the same single construction.
platform::http::Client& shared_web_http_client() {
    // Never destroyed: calls may still run on other threads while the process exits.
    static auto* client = new platform::http::Client();
    return *client;
}

platform::http::Request WebClient::request_for(const CheckedUrl& checked) const {
    platform::http::Request request;
    request.url = platform::url::serialize(checked.url);
    request.headers = {{"User-Agent", std::string(kWebUserAgent)},
                       {"Accept", std::string(kWebAccept)}};
    request.timeout = timeout;
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        // With a timeout of 15,000 ms, 4,000 left gives 4,000, 60,000 left gives 15,000, and a
        // deadline 20 ms in the past gives 1. The clamp needs a timeout of at least 1 ms, or its
        // bounds would cross.
        request.timeout = std::clamp(left, std::chrono::milliseconds{1}, timeout);
    }
    // Keeps proxy settings out of the request; a proxy could look the name up itself and bypass
    // the checked addresses.
    request.proxy = platform::http::Proxy{};
    network.connect(request, checked);
    return request;
}

Result<std::unique_ptr<WebClient>> build_web_client(WebNetwork network) {
    // Also covers the first construction of the shared HTTP client, which the member initializer
    // triggers. A default `network` argument is evaluated by the caller, outside this try.
    try {
        auto client = std::make_unique<WebClient>();
        client->network = std::move(network);
        return client;
    } catch (const std::exception& error) {
        return fail(fmt::format("Failed to create web client: {}", error.what()));
    }
}

} // namespace tarn::web::common
