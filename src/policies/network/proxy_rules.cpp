/*
 * Flattens a compiled policy into plain lists and converts them to and from JSON. The hosts are
 * copied, so the result does not depend on the state it came from. Precedence is not recorded in
 * the lists: in the engine, an allow match wins over a block match.
 */
#include "policies/network/proxy_rules.hpp"

#include <algorithm>

#include "platform/json/strict_parse.hpp"
#include "platform/try.hpp"

namespace tarn::policies::network {

namespace {

void sort_unique(std::vector<std::string>& hosts) {
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
}

void append_hosts(std::vector<std::string>& list, const HostSet& hosts) {
    for (std::string_view host : hosts.hosts()) {
        list.emplace_back(host);
    }
}

} // namespace

void push_pattern_rule(const CompiledRule& rule, std::vector<std::string>& exact,
                       std::vector<std::string>& wildcard) {
    (rule.kind == HostPatternKind::Wildcard ? wildcard : exact).push_back(rule.host);
}

NetworkGuardProxyRules build_proxy_rules(const CompiledNetworkGuardState& state) {
    NetworkGuardProxyRules rules;
    // A disabled guard gives the default value, with both flags false and all lists empty, even if
    // custom rules exist.
    if (!state.config.enabled) {
        return rules;
    }
    rules.enabled = true;
    rules.approved_only = state.effective_preset_id == kApprovedOnlyPresetId;
    for (const auto& rule : state.custom_allow_rules) {
        push_pattern_rule(rule, rules.allow_exact, rules.allow_wildcard);
    }
    // Custom blocks are listed under approved-only too, although the engine does not consult them
    // in that mode.
    for (const auto& rule : state.custom_block_rules) {
        push_pattern_rule(rule, rules.block_exact, rules.block_wildcard);
    }
    if (!rules.approved_only) {
        const CuratedPresetRules& curated = state.curated_rules;
        append_hosts(rules.block_exact, curated.exact_host_set);
        append_hosts(rules.block_exact, curated.suffix_host_set);
        append_hosts(rules.block_wildcard, curated.suffix_host_set);
        append_hosts(rules.block_wildcard, curated.wildcard_base_set);
    }
    for (auto* list :
         {&rules.allow_exact, &rules.allow_wildcard, &rules.block_exact, &rules.block_wildcard}) {
        // Done after all appends, because one host can arrive from both a custom rule and a
        // curated set.
        sort_unique(*list);
    }
    return rules;
}

std::string write_proxy_rules(const NetworkGuardProxyRules& rules) {
    return json::write(rules).dump(2);
}

Result<NetworkGuardProxyRules> read_proxy_rules(std::string_view text) {
    // A parse failure returns at this point, before any field is read.
    TARN_TRY(document, json::parse_strict(text));
    return json::read<NetworkGuardProxyRules>(document);
}

} // namespace tarn::policies::network
