/*
 * Turns a configuration and a bundle into a matcher, then decides from it whether a host is
 * blocked. Compilation normalises both inputs, settles which preset applies and resolves that
 * preset's curated rules. Evaluation only reads the compiled state and stops at the first of these
 * that applies: guard disabled, custom allow, approved-only, custom block, curated sets. A block
 * carries its pattern and source, which the message function later turns into a sentence.
 */
#include "policies/network/engine.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::policies::network {

namespace {

// The approved-only id is accepted without an entry in the bundle, since it has no curated rules
// to resolve. Another id must name a preset the bundle holds, so a stored id that a new bundle
// lacks falls back instead of failing.
std::string effective_preset(std::string_view preset_id, const NetworkGuardBundle& bundle) {
    const std::string trimmed(platform::text::trim_unicode_whitespace(preset_id));
    if (trimmed == kApprovedOnlyPresetId || bundle.presets.contains(trimmed)) {
        return trimmed;
    }
    return std::string(kRecommendedPresetId);
}

std::vector<CompiledRule> compile_rules(const std::vector<std::string>& patterns,
                                        const NetworkGuardRuleSource& source) {
    std::vector<CompiledRule> rules;
    for (const auto& text : patterns) {
        // Parsing the text again recovers the kind and base that the normalised pattern lists do
        // not keep apart.
        if (auto pattern = parse_host_pattern(text)) {
            rules.push_back(
                {pattern->kind, std::move(pattern->host), std::move(pattern->pattern), source});
        }
    }
    return rules;
}

bool rule_matches(const CompiledRule& rule, std::string_view host) {
    if (rule.kind == HostPatternKind::Exact) {
        return host == rule.host;
    }
    // The dot test keeps matches on label boundaries: for the base "example.com", "a.example.com"
    // has its dot at index 1 and matches, while "badexample.com" has 'd' at index 2 and does not.
    // The strict size test excludes the base itself and keeps the index from wrapping below zero.
    return host.size() > rule.host.size() && host.ends_with(rule.host) &&
           host[host.size() - rule.host.size() - 1] == '.';
}

// The pointer refers into `rules`. Compiled lists are sorted by pattern text, so "*.example.com"
// comes before "a.example.com" and is the pattern reported when both match.
const CompiledRule* first_match(const std::vector<CompiledRule>& rules, std::string_view host) {
    for (const auto& rule : rules) {
        if (rule_matches(rule, host)) {
            return &rule;
        }
    }
    return nullptr;
}

NetworkGuardDecision blocked(std::string_view host, std::string pattern,
                             NetworkGuardRuleSource source) {
    return {NetworkGuardRuleMatch{std::string(host), std::move(pattern), std::move(source)}};
}

std::string preset_display_name(std::string_view preset_id) {
    if (preset_id == "strict") {
        return "Strict";
    }
    if (preset_id == "privacy") {
        return "Privacy";
    }
    if (preset_id == kApprovedOnlyPresetId) {
        return "Approved Only";
    }
    return "Recommended";
}

std::string source_text(const NetworkGuardRuleSource& source) {
    if (std::holds_alternative<CustomBlockSource>(source)) {
        return "custom block rule";
    }
    if (std::holds_alternative<CustomAllowSource>(source)) {
        return "custom allow rule";
    }
    const auto* preset = std::get_if<PresetSource>(&source);
    return fmt::format("Vesk {} preset", preset_display_name(preset ? preset->preset_id : ""));
}

} // namespace

Result<CompiledNetworkGuardState> compile_network_guard_state(NetworkGuardConfig config,
                                                              NetworkGuardBundle bundle) {
    // Comes first because the preset lookup and the rule resolution both work on the normalised
    // bundle.
    TARN_TRY(normalized_bundle, normalize_bundle(std::move(bundle)));
    CompiledNetworkGuardState state;
    state.effective_preset_id = effective_preset(config.preset_id, normalized_bundle);
    state.config.enabled = config.enabled;
    // Stores the preset in effect, not the one asked for, so whoever reads the configuration back
    // sees the fallback.
    state.config.preset_id = state.effective_preset_id;
    state.config.custom_deny_hosts = normalize_host_patterns(std::move(config.custom_deny_hosts));
    state.config.custom_allow_hosts = normalize_host_patterns(std::move(config.custom_allow_hosts));
    state.config.bundle_metadata = normalized_bundle.metadata;
    // Both rule lists are built from the normalised lists just stored, which keeps the
    // configuration and the matcher in step.
    state.custom_allow_rules = compile_rules(state.config.custom_allow_hosts, CustomAllowSource{});
    state.custom_block_rules = compile_rules(state.config.custom_deny_hosts, CustomBlockSource{});
    if (state.effective_preset_id != kApprovedOnlyPresetId) {
        PresetIdSet visiting;
        TARN_TRY(curated, resolve_curated_preset_rules_inner(normalized_bundle,
                                                             state.effective_preset_id, visiting));
        state.curated_rules = std::move(curated);
    }
    // Moved last: the preset lookup, the metadata copy and the resolver above still read it.
    state.bundle = std::move(normalized_bundle);
    return state;
}

NetworkGuardDecision evaluate_with_compiled_state(const CompiledNetworkGuardState& state,
                                                  std::string_view host) {
    if (!state.config.enabled) {
        return {};
    }
    // Allow rules precede everything that can block, so allowing "a.example.com" wins over a
    // custom block of "*.example.com" and over the curated sets.
    if (first_match(state.custom_allow_rules, host)) {
        return {};
    }
    // A host that got past the allow rules is blocked whatever it is, so custom block rules have
    // no effect in this mode.
    if (state.effective_preset_id == kApprovedOnlyPresetId) {
        return blocked(host, "Approved Only", ApprovedOnlySource{});
    }
    if (const auto* rule = first_match(state.custom_block_rules, host)) {
        return blocked(host, rule->pattern, CustomBlockSource{});
    }
    const CuratedPresetRules& curated = state.curated_rules;
    // A lambda, so that the preset id is copied only when a block is reported.
    auto preset = [&] { return PresetSource{state.effective_preset_id}; };
    // Each candidate is hashed once for all the sets it is looked up in.
    std::string_view candidate = host;
    HostSet::Hash hash = HostSet::hash_of(candidate);
    // Looked up for the whole host only: an exact entry "example.com" does not cover
    // "a.example.com".
    if (curated.exact_host_set.contains(host, hash)) {
        return blocked(host, std::string(host), preset());
    }
    // The host itself, then each parent, longest first.
    for (bool proper_parent = false;; proper_parent = true) {
        if (curated.suffix_host_set.contains(candidate, hash)) {
            return blocked(host, std::string(candidate), preset());
        }
        // A wildcard base does not cover itself, so the first pass, where the candidate is still
        // the whole host, skips this set.
        if (proper_parent && curated.wildcard_base_set.contains(candidate, hash)) {
            return blocked(host, fmt::format("*.{}", candidate), preset());
        }
        // For "a.b.example.com" the later candidates are "b.example.com", "example.com" and "com";
        // with no dot left, the host is allowed. Each candidate is a view into `host`, so only its
        // hash is computed anew.
        const std::size_t dot = candidate.find('.');
        if (dot == std::string_view::npos) {
            return {};
        }
        candidate.remove_prefix(dot + 1);
        hash = HostSet::hash_of(candidate);
    }
}

std::string format_network_guard_block_message(const NetworkGuardRuleMatch& match) {
    if (std::holds_alternative<ApprovedOnlySource>(match.source)) {
        return fmt::format("Zorazir Ovadi blocked '{}' because Approved Only only lets through "
                           "hosts you add under Allow hosts.",
                           match.host);
    }
    return fmt::format("Zorazir Ovadi blocked '{}' because it matched '{}' from {}.", match.host,
                       match.pattern, source_text(match.source));
}

} // namespace tarn::policies::network
