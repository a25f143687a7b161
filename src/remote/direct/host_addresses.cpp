/*
 * Builds the list from what the probes answer: the local address the system would send from
 * towards two fixed targets, and the machine's name. An IP answer is listed only if it lies in the
 * range its kind stands for, so a probe that fails or answers outside it just leaves its own entry
 * out. No state is kept between calls.
 */
#include "remote/direct/host_addresses.hpp"

#include <unistd.h>

#include <array>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kTailnetProbe = "100.100.100.100:53";
constexpr std::string_view kInternetProbe = "8.8.8.8:53";
constexpr std::string_view kLocalSuffix = ".local";

std::optional<asio::ip::address_v4::bytes_type> ipv4_bytes(const std::string& text) {
    boost::system::error_code error;
    const auto address = asio::ip::make_address_v4(text, error);
    if (error) {
        return std::nullopt;
    }
    return address.to_bytes();
}

bool is_tailnet(const asio::ip::address_v4::bytes_type& b) {
    return b[0] == 100 && b[1] >= 64 && b[1] <= 127;
}

bool is_private(const asio::ip::address_v4::bytes_type& b) {
    return b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
}

std::optional<std::string> source_ip_towards(std::string_view target) {
    const auto colon = target.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    boost::system::error_code error;
    const auto address = asio::ip::make_address(std::string(target.substr(0, colon)), error);
    if (error) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char c : target.substr(colon + 1)) {
        // The bound is checked after each digit, so the value stays below 655360 and cannot wrap.
        // An empty port reads as 0.
        if (c < '0' || c > '9' || (port = port * 10 + static_cast<unsigned>(c - '0')) > 65535) {
            return std::nullopt;
        }
    }
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    socket.open(asio::ip::udp::v4(), error);
    if (!error) {
        socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), error);
    }
    if (!error) {
        // Connecting makes the system pick a route and with it the source address, which the bind
        // to any address left open; local_endpoint then reads it back.
        socket.connect(asio::ip::udp::endpoint(address, static_cast<unsigned short>(port)), error);
    }
    if (error) {
        return std::nullopt;
    }
    const auto local = socket.local_endpoint(error);
    if (error) {
        return std::nullopt;
    }
    return local.address().to_string();
}

std::optional<std::string> system_hostname() {
    std::array<char, 256> buffer{};
    if (gethostname(buffer.data(), buffer.size()) != 0) {
        return std::nullopt;
    }
    // POSIX leaves open whether a truncated name is terminated, so the end is searched for within
    // the buffer and a name without one is dropped.
    const std::string_view bytes(buffer.data(), buffer.size());
    const auto end = bytes.find('\0');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string name = platform::text::replace_invalid_utf8(bytes.substr(0, end));
    name = std::string(platform::text::trim_unicode_whitespace(name));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

} // namespace

AddressProbes system_address_probes() {
    return {source_ip_towards, system_hostname};
}

std::vector<DirectHostAddress> host_addresses(const AddressProbes& probes) {
    std::vector<DirectHostAddress> addresses;
    if (auto address = probes.route_source_ip(kTailnetProbe)) {
        if (auto bytes = ipv4_bytes(*address); bytes && is_tailnet(*bytes)) {
            addresses.push_back({*address, "tailscale"});
        }
    }
    if (auto address = probes.route_source_ip(kInternetProbe)) {
        if (auto bytes = ipv4_bytes(*address); bytes && is_private(*bytes)) {
            addresses.push_back({*address, "lan"});
        }
    }
    if (auto name = probes.local_hostname()) {
        std::string lower = platform::text::to_unicode_lower(*name);
        // Tested after lowering, so "Desk.LOCAL" gives desk.local and not a doubled suffix.
        if (!lower.ends_with(kLocalSuffix)) {
            lower += kLocalSuffix;
        }
        addresses.push_back({std::move(lower), "hostname"});
    }
    return addresses;
}

} // namespace tarn::remote::direct
