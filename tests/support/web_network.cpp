#include "support/web_network.hpp"

#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kPublicOnly = "Only public web addresses are allowed.";

// Names and what they resolve to.
const std::map<std::string, std::vector<std::string>>& refused_names() {
    static const std::map<std::string, std::vector<std::string>> names = {
        {"mixed.example.test", {kPublicAddress, "10.0.0.7"}},
        {"loopback.example.test", {"127.0.0.1"}},
        {"metadata.example.test", {"169.254.169.254"}},
        {"mapped.example.test", {"::ffff:192.168.0.1"}},
        {"compatible.example.test", {"::127.0.0.1"}},
        {"nat64.example.test", {"64:ff9b::a00:1"}},
        {"sixtofour.example.test", {"2002:7f00:1::1"}},
        {"teredo.example.test", {"2001:0:4136:e378:8000:63bf:80ff:fffe"}},
        {"v6loopback.example.test", {"::1"}},
        {"uniquelocal.example.test", {"fd00::1"}},
        {"linklocal.example.test", {"fe80::1"}},
        {"nothing.example.test", {}},
    };
    return names;
}

} // namespace

const std::vector<RefusedWebAddress>& refused_web_addresses() {
    static const std::vector<RefusedWebAddress> cases = [] {
        std::vector<RefusedWebAddress> table = {
            {"file:///etc/passwd", "Unsupported URL scheme 'file'. Use http or https."},
            {"gopher://example.com:70/_GET", "Unsupported URL scheme 'gopher'. Use http or https."},
            {"ftp://example.com/", "Unsupported URL scheme 'ftp'. Use http or https."},
            {"javascript:alert(1)", "Unsupported URL scheme 'javascript'. Use http or https."},
            {"not a url", "Invalid URL: relative URL without a base"},
            {"http://exa mple.com/", "Invalid URL: invalid URL syntax or host"},
            {"http://localhost:8080/", kPublicOnly},
            {"http://LOCALHOST./", kPublicOnly},
            {"http://app.localhost/", kPublicOnly},
            {"http://printer.local/", kPublicOnly},
            {"http://intranet/", kPublicOnly},
            {"http://127.0.0.1/", kPublicOnly},
            {"http://2130706433/", kPublicOnly}, // decimal
            {"http://0177.0.0.1/", kPublicOnly}, // octal
            {"http://0x7f.0.0.1/", kPublicOnly}, // hex
            {"http://0x7f000001/", kPublicOnly}, // one hex number
            {"http://127.1/", kPublicOnly},      // short dotted quad
            {"http://10.1/", kPublicOnly},       // short, private
            {"http://0/", kPublicOnly},          // this network
            {"http://10.1.2.3/", kPublicOnly},
            {"http://0.0.0.0/", kPublicOnly},
            {"http://100.100.1.1/", kPublicOnly},
            {"http://169.254.169.254/latest/meta-data/", kPublicOnly},
            {"http://172.16.0.1/", kPublicOnly},
            {"http://192.168.1.1/", kPublicOnly},
            {"http://192.0.2.1/", kPublicOnly},
            {"http://198.18.0.1/", kPublicOnly},
            {"http://198.51.100.1/", kPublicOnly},
            {"http://203.0.113.9/", kPublicOnly},
            {"http://224.0.0.1/", kPublicOnly},
            {"http://255.255.255.255/", kPublicOnly},
            {"http://example.com@127.0.0.1/", kPublicOnly}, // credentials, then the host
            // Full-width letters, digits and dots map to ASCII before the check.
            {"http://\xef\xbd\x8c\xef\xbd\x8f\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8c"
             "\xef\xbd\x88\xef\xbd\x8f\xef\xbd\x93\xef\xbd\x94/",
             kPublicOnly},
            {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97\xe3\x80\x82\xef\xbc\x90"
             "\xe3\x80\x82\xef\xbc\x90\xe3\x80\x82\xef\xbc\x91/",
             kPublicOnly},
            {"http://[::1]/", kPublicOnly},
            {"http://[::ffff:127.0.0.1]/", kPublicOnly},
            {"http://[2606:4700::1111]/", kPublicOnly},
            {"http://nowhere.example.test/",
             "Could not resolve 'nowhere.example.test': Name or service not known"},
        };
        for (const auto& [name, addresses] : refused_names()) {
            table.push_back({fmt::format("https://{}/page", name), kPublicOnly});
        }
        return table;
    }();
    return cases;
}

Result<std::vector<std::string>> refusing_resolver(const std::string& host, std::uint16_t) {
    const auto found = refused_names().find(host);
    if (found == refused_names().end()) {
        return fail("Name or service not known");
    }
    return found->second;
}

void RoutedWebNetwork::route(const std::string& host, int port, std::string address) {
    std::lock_guard lock(routes_->mutex);
    routes_->ports[host] = {std::move(address), port};
    routes_->counts[host] = 0;
}

void RoutedWebNetwork::answer_later(const std::string& host, std::string address, int after) {
    std::lock_guard lock(routes_->mutex);
    routes_->later_answers[host] = {std::move(address), after};
    routes_->counts[host] = 0;
}

int RoutedWebNetwork::resolutions(const std::string& host) const {
    std::lock_guard lock(routes_->mutex);
    const auto found = routes_->counts.find(host);
    return found == routes_->counts.end() ? 0 : found->second.load();
}

web::common::WebNetwork RoutedWebNetwork::network() {
    auto routes = routes_;
    auto resolve = [routes](const std::string& host,
                            std::uint16_t port) -> Result<std::vector<std::string>> {
        std::lock_guard lock(routes->mutex);
        if (!routes->ports.contains(host)) {
            return refusing_resolver(host, port);
        }
        const int seen = routes->counts[host]++;
        const auto later = routes->later_answers.find(host);
        if (later != routes->later_answers.end() && seen >= later->second.second) {
            return std::vector<std::string>{later->second.first};
        }
        return std::vector<std::string>{kPublicAddress};
    };
    // Only what was checked is ever connected: a host reaches its server when its checked
    // addresses are exactly the public one.
    auto connect = [routes](platform::http::Request& request,
                            const web::common::CheckedUrl& checked) {
        std::lock_guard lock(routes->mutex);
        const auto found = routes->ports.find(checked.url.host.value_or(""));
        if (found == routes->ports.end() ||
            checked.addresses != std::vector<std::string>{kPublicAddress}) {
            web::common::connect_to_checked_addresses(request, checked);
            return;
        }
        request.connect_to.push_back(fmt::format("{}:{}:{}:{}", found->first,
                                                 web::common::effective_port(checked.url),
                                                 found->second.first, found->second.second));
    };
    return {resolve, connect};
}

std::shared_ptr<policies::network::NetworkGuardState>
test_network_guard(policies::network::NetworkGuardConfig config) {
    policies::network::NetworkGuardBundle bundle;
    bundle.schema_version = 1;
    bundle.metadata = {"r", "2026-01-01T00:00:00.000Z", "s"};
    bundle.presets["recommended"];
    bundle.presets["privacy"];
    bundle.presets["strict"];
    static TempDir dir;
    auto state = policies::network::NetworkGuardState::create(dir / "bundle.json", bundle);
    EXPECT_TRUE(state) << state.error();
    EXPECT_TRUE((*state)->replace_config(std::move(config)));
    return *state;
}

} // namespace tarn::testing
