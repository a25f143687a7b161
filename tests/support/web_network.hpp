#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "policies/network/config.hpp"
#include "policies/network/state.hpp"
#include "web/common/web_client.hpp"

// Test networks for the web tools: public-looking names whose addresses pass the address test,
// with their connections made to loopback test servers instead.
namespace tarn::testing {

// An address the guard accepts, never connected to.
inline constexpr const char* kPublicAddress = "93.184.216.34";

// One refused address form: the URL and the sentence it is refused with.
struct RefusedWebAddress {
    std::string url;
    std::string error;
};

// Every address form the web tools refuse: schemes, blocked names, blocked address literals in
// all their notations, IPv6 literals and names whose resolved addresses are blocked. Names of the
// last kind resolve through `refusing_resolver`.
const std::vector<RefusedWebAddress>& refused_web_addresses();

// Answers the names of the refused table, and refuses every other name like a resolver that
// does not know it.
Result<std::vector<std::string>> refusing_resolver(const std::string& host, std::uint16_t port);

// Names that resolve to kPublicAddress and connect to a loopback port. Resolutions are counted.
class RoutedWebNetwork {
public:
    // `host` (any port) goes to `address`:`port`.
    void route(const std::string& host, int port, std::string address = "127.0.0.1");
    // The host answers `address` once it was resolved `after` times (the count starts anew).
    void answer_later(const std::string& host, std::string address, int after);

    web::common::WebNetwork network();
    int resolutions(const std::string& host) const;

private:
    struct Routes {
        std::map<std::string, std::pair<std::string, int>> ports;
        std::map<std::string, std::pair<std::string, int>> later_answers;
        std::map<std::string, std::atomic<int>> counts;
        std::mutex mutex;
    };
    std::shared_ptr<Routes> routes_ = std::make_shared<Routes>();
};

// A Zorazir Ovadi state with the configuration in force (a bundle without curated hosts).
std::shared_ptr<policies::network::NetworkGuardState>
test_network_guard(policies::network::NetworkGuardConfig config);

} // namespace tarn::testing
