/*
 * Wraps a WebNetwork so that names listed in a test variable resolve to a fixed address and
 * connect to a loopback port, while other names go to the wrapped functions. The resolver and the
 * connector share one constant map and so agree on which names are routed. Without the variable
 * the network comes back unchanged.
 */
#include "web/common/test_hosts.hpp"

#include <charconv>
#include <map>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "product/endpoints.hpp"

namespace tarn::web::common {

namespace {

// Has to pass the address test in validate_public_web_url, or routed hosts would be refused before
// the connector runs.
constexpr const char* kStandInAddress = "93.184.216.34";

// Entries without "=" or a leading number after it are skipped, and a repeated name keeps its last
// port: "a=8080,b,a=9090" gives only a with 9090.
std::map<std::string, int> parse_test_hosts(std::string_view text) {
    std::map<std::string, int> hosts;
    std::istringstream entries{std::string(text)};
    for (std::string entry; std::getline(entries, entry, ',');) {
        const auto equals = entry.find('=');
        int port = 0;
        if (equals == std::string::npos ||
            std::from_chars(entry.data() + equals + 1, entry.data() + entry.size(), port).ec !=
                std::errc{}) {
            continue;
        }
        hosts[entry.substr(0, equals)] = port;
    }
    return hosts;
}

} // namespace

WebNetwork network_with_test_hosts(WebNetwork network) {
    const auto variable = product::test_override(kWebTestHostsVariable);
    if (!variable) {
        return network;
    }
    // Shared ownership keeps the map alive as long as any copy of either function exists.
    auto hosts = std::make_shared<const std::map<std::string, int>>(parse_test_hosts(*variable));
    return {
        [hosts, resolve = network.resolve](const std::string& host,
                                           std::uint16_t port) -> Result<std::vector<std::string>> {
            if (hosts->contains(host)) {
                return std::vector<std::string>{kStandInAddress};
            }
            return resolve(host, port);
        },
        [hosts, connect = network.connect](platform::http::Request& request,
                                           const CheckedUrl& checked) {
            const auto found = hosts->find(checked.url.host.value_or(""));
            if (found == hosts->end()) {
                connect(request, checked);
                return;
            }
            request.connect_to.push_back(fmt::format("{}:{}:127.0.0.1:{}", found->first,
                                                     effective_port(checked.url), found->second));
        }};
}

} // namespace tarn::web::common
