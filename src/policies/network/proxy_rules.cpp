#include "policies/network/proxy_rules.hpp"

#include <algorithm>

#include "platform/json/strict_parse.hpp"

namespace tarn::policies::network {

namespace {

void sort_unique(std::vector<std::string>& hosts) {
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
}

}  // namespace

void push_pattern_rule(const CompiledRule& rule, std::vector<std::string>& exact,
                       std::vector<std::string>& wildcard) {
    (rule.kind == HostPatternKind::Wildcard ? wildcard : exact).push_back(rule.host);
}

NetworkGuardProxyRules build_proxy_rules(const CompiledNetworkGuardState& state) {
    NetworkGuardProxyRules rules;
    if (!state.config.enabled) {
        return rules;
    }
    rules.enabled = true;
    rules.approved_only = state.effective_preset_id == kApprovedOnlyPresetId;
    for (const auto& rule : state.custom_allow_rules) {
        push_pattern_rule(rule, rules.allow_exact, rules.allow_wildcard);
    }
    for (const auto& rule : state.custom_block_rules) {
        push_pattern_rule(rule, rules.block_exact, rules.block_wildcard);
    }
    if (!rules.approved_only) {
        const CuratedPresetRules& curated = state.curated_rules;
        rules.block_exact.insert(rules.block_exact.end(), curated.exact_host_set.begin(),
                                 curated.exact_host_set.end());
        rules.block_exact.insert(rules.block_exact.end(), curated.suffix_host_set.begin(),
                                 curated.suffix_host_set.end());
        rules.block_wildcard.insert(rules.block_wildcard.end(), curated.suffix_host_set.begin(),
                                    curated.suffix_host_set.end());
        rules.block_wildcard.insert(rules.block_wildcard.end(), curated.wildcard_base_set.begin(),
                                    curated.wildcard_base_set.end());
    }
    for (auto* list :
         {&rules.allow_exact, &rules.allow_wildcard, &rules.block_exact, &rules.block_wildcard}) {
        sort_unique(*list);
    }
    return rules;
}

std::string write_proxy_rules(const NetworkGuardProxyRules& rules) {
    return json::write(rules).dump(2);
}

Result<NetworkGuardProxyRules> read_proxy_rules(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) {
        return fail(std::move(document.error()));
    }
    return json::read<NetworkGuardProxyRules>(*document);
}

}  // namespace tarn::policies::network
