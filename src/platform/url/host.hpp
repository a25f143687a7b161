#pragma once

#include <optional>
#include <string>
#include <string_view>

// Host parsing of URLs: domains, IPv4 and IPv6 addresses, and the opaque hosts of schemes
// without special rules. Each answers the serialized host, or none when the text is no valid host.
namespace tarn::platform::url {

// The host of an http, https, ws, wss, ftp or file URL: lower-cased domain, dotted IPv4 (from
// any of its decimal, octal or hex forms) or bracketed, compressed IPv6.
std::optional<std::string> parse_special_host(std::string_view input);

std::optional<std::string> parse_opaque_host(std::string_view input);

} // namespace tarn::platform::url
