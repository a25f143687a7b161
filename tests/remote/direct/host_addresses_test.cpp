#include <gtest/gtest.h>

#include "remote/direct/host_addresses.hpp"

namespace tarn::remote::direct {
namespace {

struct AddressCase {
    const char* name;
    std::optional<std::string> tailnet_source;
    std::optional<std::string> internet_source;
    std::optional<std::string> hostname;
    std::string expected;
};

TEST(DirectHostAddresses, ClassifiesTheRouteSourcesAndTheHostName) {
    const std::vector<AddressCase> cases{
        {"tailnet, lan and name", "100.101.1.2", "192.168.1.20", "Desk",
         R"([{"address":"100.101.1.2","kind":"tailscale"},{"address":"192.168.1.20","kind":"lan"},)"
         R"({"address":"desk.local","kind":"hostname"}])"},
        {"no route at all", std::nullopt, std::nullopt, "box",
         R"([{"address":"box.local","kind":"hostname"}])"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, "[]"},
        {"exit node: tailnet source towards the internet", "100.64.0.1", "100.64.0.1",
         "Mixed.LOCAL",
         R"([{"address":"100.64.0.1","kind":"tailscale"},{"address":"mixed.local","kind":"hostname"}])"},
        {"outside the tailnet range", "100.128.0.1", "10.1.2.3", std::nullopt,
         R"([{"address":"10.1.2.3","kind":"lan"}])"},
        {"public and link-local are not lan", "100.63.255.255", "169.254.3.4", std::nullopt, "[]"},
        {"public", std::nullopt, "203.0.113.9", std::nullopt, "[]"},
        {"172.16/12 edges", std::nullopt, "172.31.255.1", std::nullopt,
         R"([{"address":"172.31.255.1","kind":"lan"}])"},
        {"just outside 172.16/12", std::nullopt, "172.32.0.1", std::nullopt, "[]"},
        {"IPv6 source", std::nullopt, "fd00::1", std::nullopt, "[]"},
    };
    for (const auto& item : cases) {
        std::vector<std::string> asked;
        const AddressProbes probes{[&](std::string_view target) -> std::optional<std::string> {
                                       asked.emplace_back(target);
                                       return target == "100.100.100.100:53" ? item.tailnet_source
                                                                             : item.internet_source;
                                   },
                                   [&] { return item.hostname; }};
        EXPECT_EQ(json::write(host_addresses(probes)).dump(), item.expected) << item.name;
        EXPECT_EQ(asked, (std::vector<std::string>{"100.100.100.100:53", "8.8.8.8:53"}));
    }
}

TEST(DirectHostAddresses, TheSystemProbesAnswerForLoopback) {
    const auto probes = system_address_probes();
    EXPECT_EQ(probes.route_source_ip("127.0.0.1:53"), "127.0.0.1");
    EXPECT_EQ(probes.route_source_ip("not an address"), std::nullopt);
    EXPECT_TRUE(probes.local_hostname().has_value());
}

} // namespace
} // namespace tarn::remote::direct
