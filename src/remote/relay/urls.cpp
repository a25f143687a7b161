/*
 * Prepares what a relay connection is addressed with: request URLs, extra headers and the
 * websocket URL. URLs are parsed, changed as parsed parts and then written out again. Cleartext
 * websocket connections are allowed only to hosts that is_local_relay_host accepts.
 */
#include "remote/relay/urls.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"

namespace tarn::remote::relay {

namespace {

namespace url = platform::url;

constexpr std::string_view kUnparsable = "not a valid absolute URL";

bool is_token_char(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        // The test `c > 0` drops NUL and, where char is signed, bytes above 127 before isalnum
        // sees them.
        return c > 0 && is_token_char(static_cast<unsigned char>(c));
    });
}

bool is_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab passes, but CR and LF do not, so a value cannot end its header line and begin
        // another. Empty values and bytes from 128 up pass.
        return (byte < 32 && byte != '\t') || byte == 127;
    });
}

} // namespace

Result<std::string> join_url(std::string_view base, std::string_view path) {
    std::string trimmed(platform::text::trim_unicode_whitespace(base));
    // Relative resolution replaces whatever follows the last slash: base path /v1 with api/x would
    // give /api/x, while /v1/ gives /v1/api/x.
    if (!trimmed.ends_with('/')) {
        trimmed += '/';
    }
    auto parsed = url::parse(trimmed);
    if (!parsed) {
        return fail(fmt::format("Invalid desktop relay URL: {}", kUnparsable));
    }
    auto joined = url::resolve(*parsed, path);
    if (!joined) {
        return fail(fmt::format("Invalid desktop relay URL: {}", "the path does not resolve"));
    }
    return url::serialize(*joined);
}

Status apply_sync_headers(platform::http::Request& request,
                          const std::map<std::string, std::string>& headers) {
    // Headers ahead of a bad one have already been added when this fails, so the caller must drop
    // the request, as refresh_remote_settings does.
    for (const auto& [name, value] : headers) {
        if (!is_header_name(name)) {
            return fail(fmt::format("invalid header name \"{}\"", name));
        }
        if (!is_header_value(value)) {
            return fail(fmt::format("invalid value for header {}", name));
        }
        request.headers.push_back({name, value});
    }
    return {};
}

bool is_local_relay_host(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]" ||
           (host.size() > 9 && host.ends_with(".localhost"));
}

Result<std::string> normalize_websocket_url(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) {
        return fail(fmt::format("Invalid desktop relay websocket URL: {}", kUnparsable));
    }
    const bool local = parsed->host && is_local_relay_host(*parsed->host);
    // A reference into `parsed`, so it changes when a branch assigns the scheme; the tests must
    // stay one else-if chain.
    const std::string& scheme = parsed->scheme;
    // https becomes wss for any host, http becomes ws only for a local one, and wss or a local ws
    // stays. Remote http and ws are refused, as is any other scheme.
    if (scheme == "https") {
        parsed->scheme = "wss";
    } else if (scheme == "http" && local) {
        parsed->scheme = "ws";
    } else if (!(scheme == "wss" || (scheme == "ws" && local))) {
        return fail("This desktop relay connection is not secure.");
    }
    return url::serialize(*parsed);
}

} // namespace tarn::remote::relay
