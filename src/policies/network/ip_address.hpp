#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::policies::network {

// The canonical text of a plain IPv4 address (dotted decimal) or IPv6 address (RFC 5952: lower
// case, the longest run of two or more zero groups compressed, an IPv4-mapped address ending in
// dotted decimal). None for anything else, brackets, zone indexes and ports included.
std::optional<std::string> canonical_ip_address(std::string_view text);

} // namespace tarn::policies::network
