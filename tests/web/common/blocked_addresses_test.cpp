/*
 * Checks which IP addresses and host names count as blocked, using tables of inputs with their
 * expected verdicts. Addresses are first parsed from text and then judged, while names are judged
 * directly as text. The two checks complement each other: a bare address passes the name check and
 * is left to the address check.
 */
#include "web/common/blocked_addresses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::web::common {
namespace {

struct AddressCase {
    std::string address;
    bool blocked;
};

TEST(BlockedAddresses, RangesAndTheirEdges) {
    const std::vector<AddressCase> cases = {
        {"0.0.0.0", true},
        {"0.255.255.255", true},
        {"1.0.0.0", false},
        {"10.0.0.1", true},
        {"11.0.0.1", false},
        {"100.63.255.255", false},
        {"100.64.0.0", true},
        {"100.127.255.255", true},
        {"100.128.0.1", false},
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"169.254.0.1", true},
        {"169.255.0.1", false},
        {"172.15.255.255", false},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.0.2.200", true},
        {"192.0.3.1", false},
        {"192.168.10.1", true},
        {"198.17.255.255", false},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"198.20.0.0", false},
        {"198.51.100.7", true},
        {"203.0.113.7", true},
        {"203.0.114.1", false},
        {"223.255.255.255", false},
        {"224.0.0.1", true},
        {"239.255.255.255", true},
        {"240.0.0.1", true},
        {"255.255.255.255", true},
        {"8.8.8.8", false},
        {"93.184.216.34", false},
        // IPv6
        {"::", true},
        {"::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", true},
        {"fc00::1", true},
        {"fdff::1", true},
        {"ff02::1", true},
        {"2001:db8::1", true},
        {"2001:db9::1", false},
        {"2606:4700::1111", false},
        {"2a00:1450::1", false},
        // IPv6 forms that carry an IPv4 address are judged by it
        {"::ffff:127.0.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"::ffff:a00:1", true},
        {"::127.0.0.1", true},
        {"::ffff:0:10.0.0.1", true},
        {"::ffff:0:8.8.8.8", false},
        {"64:ff9b::a00:1", true},
        {"64:ff9b::808:808", false},
        {"64:ff9b:1::1", true},
        {"2002:7f00:1::1", true},
        {"2002:808:808::1", false},
        {"2001:0:4136:e378:8000:63bf:80ff:fffe", true},  // Teredo client 127.0.0.1
        {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", false}, // Teredo client 8.8.8.8
        {"2001:0:a00:1:8000:63bf:f7f7:f7f7", true},      // Teredo server 10.0.0.1
    };
    for (const auto& c : cases) {
        const auto address = parse_ip_address(c.address);
        // A fatal check, because the next line dereferences the parsed address.
        ASSERT_TRUE(address) << c.address;
        EXPECT_EQ(is_blocked_ip(*address), c.blocked) << c.address;
    }
}

TEST(BlockedAddresses, OnlyPlainAddressTextsParse) {
    // Some C library functions read 127.1, the hexadecimal form and 2130706433 as 127.0.0.1. Here
    // such shorthand is no address at all, nor is one with brackets, a port or a zone.
    for (const char* text : {"[::1]", "127.1", "0x7f.0.0.1", "2130706433", "1.2.3.4:80",
                             "fe80::1%eth0", "", "example.com"}) {
        EXPECT_FALSE(parse_ip_address(text)) << text;
    }
}

TEST(BlockedHostnames, ByName) {
    // Case and trailing dots are ignored, and a name with nothing left is blocked. So are
    // single-label names and bracketed addresses, even public ones. For "local" and "localhost"
    // the last label decides, so local.example.com passes.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"...", true},
        {"  ", true},
        {"localhost", true},
        {"LOCALHOST.", true},
        {"localhost..", true},
        {"app.localhost", true},
        {"printer.local", true},
        {"Printer.LOCAL.", true},
        {"intranet", true},
        {"router", true},
        {"[::1]", true},
        {"[2606:4700::1111]", true},
        {"127.0.0.1", false},
        {"::1", false},
        {"example.com", false},
        {"local.example.com", false},
        {"localhost.example", false},
        {"example.com.", false},
    };
    for (const auto& [host, blocked] : cases) {
        EXPECT_EQ(is_blocked_hostname(host), blocked) << "'" << host << "'";
    }
}

} // namespace
} // namespace tarn::web::common
