#include "web/common/blocked_addresses.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/ascii.hpp"

namespace tarn::web::common {

namespace {

struct Ipv4Range {
    std::uint32_t network;
    int prefix;
};

constexpr std::uint32_t v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

constexpr Ipv4Range kBlockedIpv4[] = {
    {v4(0, 0, 0, 0), 8},       {v4(10, 0, 0, 0), 8},     {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},     {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 2, 0), 24},    {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15},
    {v4(198, 51, 100, 0), 24}, {v4(203, 0, 113, 0), 24}, {v4(224, 0, 0, 0), 4},
    {v4(240, 0, 0, 0), 4},
};

bool in_range(std::uint32_t address, const Ipv4Range& range) {
    const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
    return (address & mask) == (range.network & mask);
}

bool is_blocked_ipv4(std::uint32_t address) {
    for (const auto& range : kBlockedIpv4) {
        if (in_range(address, range)) {
            return true;
        }
    }
    return false;
}

std::uint32_t read_v4(const std::array<std::uint8_t, 16>& bytes, std::size_t at) {
    return v4(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

bool all_zero(const std::array<std::uint8_t, 16>& bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

struct Ipv6Prefix {
    std::array<std::uint8_t, 4> leading; // the first bytes of the prefix
    int prefix;
};

// Unspecified and loopback are handled with the IPv4-compatible form below.
constexpr Ipv6Prefix kBlockedIpv6[] = {
    {{0xfe, 0x80, 0, 0}, 10},       // link-local
    {{0xfe, 0xc0, 0, 0}, 10},       // site-local (deprecated)
    {{0xfc, 0x00, 0, 0}, 7},        // unique local
    {{0xff, 0x00, 0, 0}, 8},        // multicast
    {{0x20, 0x01, 0x0d, 0xb8}, 32}, // documentation
    {{0x00, 0x64, 0xff, 0x9b}, 32}, // NAT64 for local use (64:ff9b:1::/48 and neighbours)
};

bool has_prefix(const std::array<std::uint8_t, 16>& bytes, const Ipv6Prefix& prefix) {
    int bits = prefix.prefix;
    for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
        if ((bytes[i] & mask) != (prefix.leading[i] & mask)) {
            return false;
        }
    }
    return true;
}

// The IPv4 addresses an IPv6 transition form carries; none for other addresses.
std::vector<std::uint32_t> embedded_ipv4(const std::array<std::uint8_t, 16>& b) {
    // ::a.b.c.d (compatible, which includes :: and ::1), ::ffff:a.b.c.d (mapped) and
    // ::ffff:0:a.b.c.d (translated).
    if (all_zero(b, 0, 10) && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xff && b[11] == 0xff))) {
        return {read_v4(b, 12)};
    }
    if (all_zero(b, 0, 8) && b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0) {
        return {read_v4(b, 12)};
    }
    // 64:ff9b::a.b.c.d, the well-known NAT64 prefix.
    if (b[0] == 0 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && all_zero(b, 4, 12)) {
        return {read_v4(b, 12)};
    }
    // 2002:aabb:ccdd::/48, 6to4.
    if (b[0] == 0x20 && b[1] == 0x02) {
        return {read_v4(b, 2)};
    }
    // 2001:0000::/32, Teredo: the server's address, then the client's, stored inverted.
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) {
        return {read_v4(b, 4), ~read_v4(b, 12)};
    }
    return {};
}

} // namespace

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    const std::string value(text);
    IpAddress address;
    if (::inet_pton(AF_INET, value.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    address.v6 = true;
    if (::inet_pton(AF_INET6, value.c_str(), address.bytes.data()) == 1) {
        return address;
    }
    return std::nullopt;
}

bool is_blocked_ip(const IpAddress& address) {
    if (!address.v6) {
        return is_blocked_ipv4(read_v4(address.bytes, 0));
    }
    if (const auto carried = embedded_ipv4(address.bytes); !carried.empty()) {
        return std::any_of(carried.begin(), carried.end(), is_blocked_ipv4);
    }
    for (const auto& prefix : kBlockedIpv6) {
        if (has_prefix(address.bytes, prefix)) {
            return true;
        }
    }
    return false;
}

bool is_blocked_hostname(std::string_view host) {
    std::string_view trimmed = platform::text::trim(host);
    while (!trimmed.empty() && trimmed.back() == '.') {
        trimmed.remove_suffix(1);
    }
    if (trimmed.empty()) {
        return true;
    }
    const std::string lower = platform::text::ascii_lower(trimmed);
    if (lower == "localhost" || lower.ends_with(".localhost") || lower.ends_with(".local")) {
        return true;
    }
    if (lower.find('.') == std::string::npos) {
        return !parse_ip_address(lower).has_value();
    }
    return false;
}

} // namespace tarn::web::common
