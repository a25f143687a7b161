#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/result.hpp"

// Addresses of the relay service: paths below its configured URL, the websocket address it hands
// out, and the extra headers of its requests.
namespace tarn::remote::relay {

// The relative `path` resolved below `base` (trimmed, with a "/" added when missing); the base's
// query and fragment are dropped. Error: "Invalid desktop relay URL: …".
Result<std::string> join_url(std::string_view base, std::string_view path);

// Appends the headers in the map's order. Error (the request's error state, reported when it is
// sent): a name that is no HTTP token, or a value with a control character other than tab.
Status apply_sync_headers(platform::http::Request& request,
                          const std::map<std::string, std::string>& headers);

// wss and https (as wss) anywhere, ws and http (as ws) only on a local host. Errors: "Invalid
// desktop relay websocket URL: …" and "This desktop relay connection is not secure.".
Result<std::string> normalize_websocket_url(std::string_view url);

// "localhost", "127.0.0.1", "::1", "[::1]" and hosts longer than nine characters ending in
// ".localhost".
bool is_local_relay_host(std::string_view host);

} // namespace tarn::remote::relay
