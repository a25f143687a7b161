#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "policies/network/bundle.hpp"
#include "policies/network/bundle_normalization.hpp"
#include "policies/network/config.hpp"
#include "policies/network/host_patterns.hpp"

// The compiled matcher of one configuration and one bundle, and its decisions.
namespace tarn::policies::network {

struct CustomAllowSource {};
struct CustomBlockSource {};
struct ApprovedOnlySource {};
struct PresetSource {
    std::string preset_id;
};
using NetworkGuardRuleSource =
    std::variant<CustomAllowSource, CustomBlockSource, ApprovedOnlySource, PresetSource>;

struct CompiledRule {
    HostPatternKind kind = HostPatternKind::Exact;
    std::string host;
    std::string pattern;
    NetworkGuardRuleSource source;
};

// Never changed after compilation; a new configuration or bundle gives a new state.
struct CompiledNetworkGuardState {
    NetworkGuardConfig config; // normalised, with the bundle's metadata
    NetworkGuardBundle bundle; // normalised
    std::vector<CompiledRule> custom_allow_rules;
    std::vector<CompiledRule> custom_block_rules;
    std::string effective_preset_id;
    CuratedPresetRules curated_rules; // empty under Approved Only
};

struct NetworkGuardRuleMatch {
    std::string host;
    std::string pattern;
    NetworkGuardRuleSource source;
};

// Allowed when there is no match.
struct NetworkGuardDecision {
    std::optional<NetworkGuardRuleMatch> blocked;

    bool allowed() const { return !blocked.has_value(); }
};

// Fails only for a bundle the normalisation rejects; unusable patterns are dropped and an
// unknown preset id becomes "recommended".
Result<CompiledNetworkGuardState> compile_network_guard_state(NetworkGuardConfig config,
                                                              NetworkGuardBundle bundle);

// `host` must be canonical already, or trimmed and lower-cased when it has no canonical form.
NetworkGuardDecision evaluate_with_compiled_state(const CompiledNetworkGuardState& state,
                                                  std::string_view host);

// The sentence the agent sees for a block.
std::string format_network_guard_block_message(const NetworkGuardRuleMatch& match);

} // namespace tarn::policies::network
