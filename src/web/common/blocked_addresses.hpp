#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Which hosts and addresses the web tools never reach: private, local and reserved ones.
namespace tarn::web::common {

struct IpAddress {
    bool v6 = false;
    // IPv4 in the first four bytes.
    std::array<std::uint8_t, 16> bytes{};
};

// A plain dotted IPv4 or an IPv6 address without brackets; none for anything else.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// True for this-network, private, carrier-grade NAT, loopback, link-local, documentation,
// benchmarking, multicast and reserved IPv4 ranges, and for the IPv6 unspecified, loopback,
// link-local, site-local, unique-local, multicast and documentation ranges. IPv6 forms that carry
// an IPv4 address (mapped, compatible, translated, NAT64, 6to4, Teredo) are judged by that address.
bool is_blocked_ip(const IpAddress& address);

// True for an empty host (after trimming blanks and trailing dots), localhost and names under
// .localhost or .local, and a single label that is not an IP address.
bool is_blocked_hostname(std::string_view host);

} // namespace tarn::web::common
