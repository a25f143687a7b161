#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "policies/network/engine.hpp"

// The policy flattened for the egress proxy: two flags and four sorted host lists. An exact entry
// stands for the host alone, a wildcard entry for every host strictly below it.
namespace tarn::policies::network {

struct NetworkGuardProxyRules {
    bool enabled = false;
    bool approved_only = false;
    std::vector<std::string> allow_exact;
    std::vector<std::string> allow_wildcard;
    std::vector<std::string> block_exact;
    std::vector<std::string> block_wildcard;

    bool operator==(const NetworkGuardProxyRules&) const = default;
};

// A curated suffix-group host goes into both block lists, so it covers itself and all below it.
NetworkGuardProxyRules build_proxy_rules(const CompiledNetworkGuardState& state);

// Appends the rule's host to `wildcard` for a wildcard rule, else to `exact`.
void push_pattern_rule(const CompiledRule& rule, std::vector<std::string>& exact,
                       std::vector<std::string>& wildcard);

// Pretty JSON, two spaces per level (the proxy's rules.json).
std::string write_proxy_rules(const NetworkGuardProxyRules& rules);

// Every key required; a key given twice is an error.
Result<NetworkGuardProxyRules> read_proxy_rules(std::string_view text);

} // namespace tarn::policies::network

TARN_JSON_RECORD(tarn::policies::network::NetworkGuardProxyRules, enabled, approved_only,
                 allow_exact, allow_wildcard, block_exact, block_wildcard);
