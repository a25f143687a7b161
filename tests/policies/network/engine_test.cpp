/*
 * Checks how a configuration and a bundle are compiled into one state, and how that state judges a
 * host. Most tests build a config and a bundle with the helpers, compile them, and compare the
 * verdict for a list of hosts with the full block sentence, which names both the matching rule and
 * its origin. The remaining tests cover normalisation, the refusal of invalid bundles and the
 * built-in bundle.
 */
#include "policies/network/engine.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "bundle_fixtures.hpp"
#include "policies/network/bundle_store.hpp"

namespace tarn::policies::network {
namespace {

// Fills the aggregate by position, so the order must follow the fields of NetworkGuardConfig.
// Metadata stays unset because compilation takes it from the bundle.
NetworkGuardConfig config(std::string preset, std::vector<std::string> deny = {},
                          std::vector<std::string> allow = {}, bool enabled = true) {
    return {enabled, std::move(preset), std::move(deny), std::move(allow), std::nullopt};
}

// For inputs expected to compile: it takes the value out of the result, so a test of a refused
// bundle calls compile_network_guard_state itself and reads the error.
CompiledNetworkGuardState compile(NetworkGuardConfig settings,
                                  NetworkGuardBundle bundle = testing::small_bundle()) {
    auto state = compile_network_guard_state(std::move(settings), std::move(bundle));
    EXPECT_TRUE(state) << state.error();
    return std::move(*state);
}

// "allowed", or the block sentence.
std::string verdict(const CompiledNetworkGuardState& state, const std::string& host) {
    // The blocked part is read only when the decision is not allowed, because that is when there
    // is a rule to describe.
    auto decision = evaluate_with_compiled_state(state, host);
    return decision.allowed() ? "allowed" : format_network_guard_block_message(*decision.blocked);
}

struct HostCase {
    std::string host;
    std::string expected;
};

void expect_verdicts(const CompiledNetworkGuardState& state, const std::vector<HostCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(state, c.host), c.expected) << "host: " << c.host;
    }
}

// Gives the recommended preset one set of hosts per kind of list, with near.test placed in two of
// them to expose precedence. A suffix group joins label and base: {"example.test", {"ads"}} stands
// for ads.example.test. The strict preset gets one host of its own, and child extends strict,
// which makes a chain for the inheritance test.
NetworkGuardBundle curated_bundle() {
    NetworkGuardBundle bundle = testing::minimal_bundle();
    auto& recommended = bundle.presets["recommended"];
    recommended.suffix_groups = {{"example.test", {"ads"}}, {"test", {"near"}}};
    recommended.wildcard_bases = {"wild.test", "near.test"};
    recommended.exact_hosts = {"exact.test", "10.9.9.9"};
    bundle.presets["strict"].suffix_groups = {{"com", {"strictads"}}};
    bundle.presets["child"] = testing::extending("strict");
    bundle.presets["child"].exact_hosts = {"child.test"};
    return bundle;
}

TEST(NetworkGuardEngine, DisabledAllowsEveryHost) {
    // approved_only is the telling case: with an empty allow list it would block all three hosts
    // if the enabled flag were not checked first.
    for (const char* preset : {"recommended", "approved_only", "strict"}) {
        auto state = compile(config(preset, {"blocked.test"}, {}, false), curated_bundle());
        expect_verdicts(state, {{"blocked.test", "allowed"},
                                {"ads.example.test", "allowed"},
                                {"anything.test", "allowed"}});
    }
}

TEST(NetworkGuardEngine, ApprovedOnlyLetsThroughTheAllowListAlone) {
    auto empty = compile(config("approved_only"));
    expect_verdicts(empty, {{"example.test", "Zorazir Ovadi blocked 'example.test' because "
                                             "Approved Only only lets through hosts you add "
                                             "under Allow hosts."}});
    // a.example.test is on the deny list too, yet the allow wildcard wins. The wildcard needs a
    // dot before its base, so it covers b.a.example.test at any depth but neither example.test
    // itself nor badexample.test.
    auto state = compile(config("approved_only", {"a.example.test"}, {"*.example.test"}));
    expect_verdicts(state, {{"a.example.test", "allowed"},
                            {"b.a.example.test", "allowed"},
                            {"example.test", "Zorazir Ovadi blocked 'example.test' because "
                                             "Approved Only only lets through hosts you add "
                                             "under Allow hosts."},
                            {"badexample.test", "Zorazir Ovadi blocked 'badexample.test' because "
                                                "Approved Only only lets through hosts you add "
                                                "under Allow hosts."}});
}

TEST(NetworkGuardEngine, CustomRulesComeBeforeCuratedOnes) {
    // both.test is in both custom lists and the allow rule wins. Allowing ads.tracker.test is an
    // exact rule, so x.ads.tracker.test still meets the curated suffix. a.example.test matches two
    // deny rules, and the sentence names *.example.test because wildcards sort ahead of exact
    // patterns during normalisation.
    auto state = compile(config("recommended", {"a.example.test", "*.example.test", "both.test"},
                                {"both.test", "ads.tracker.test"}));
    expect_verdicts(
        state,
        {{"both.test", "allowed"},
         {"ads.tracker.test", "allowed"},
         {"x.ads.tracker.test", "Zorazir Ovadi blocked 'x.ads.tracker.test' because it matched "
                                "'ads.tracker.test' from Vesk Recommended preset."},
         {"a.example.test", "Zorazir Ovadi blocked 'a.example.test' because it matched "
                            "'*.example.test' from custom block rule."},
         {"example.test", "allowed"},
         {"badexample.test", "allowed"}});
}

TEST(NetworkGuardEngine, CuratedListsMatchAsTheirKindsSay) {
    // The three kinds differ in reach. A suffix host covers itself and its subdomains, a wildcard
    // base covers subdomains only, and an exact host covers itself only. Matching goes by whole
    // labels, so bads.example.test is not caught by ads.example.test.
    auto state = compile(config("recommended"), curated_bundle());
    const std::string prefix = "Zorazir Ovadi blocked '";
    expect_verdicts(
        state,
        {{"ads.example.test", prefix + "ads.example.test' because it matched 'ads.example.test' "
                                       "from Vesk Recommended preset."},
         {"x.ads.example.test", prefix + "x.ads.example.test' because it matched "
                                         "'ads.example.test' from Vesk Recommended preset."},
         {"example.test", "allowed"},
         {"bads.example.test", "allowed"},
         {"a.wild.test", prefix + "a.wild.test' because it matched '*.wild.test' from Vesk "
                                  "Recommended preset."},
         {"wild.test", "allowed"},
         {"exact.test", prefix + "exact.test' because it matched 'exact.test' from Vesk "
                                 "Recommended preset."},
         {"a.exact.test", "allowed"},
         {"10.9.9.9", prefix + "10.9.9.9' because it matched '10.9.9.9' from Vesk Recommended "
                               "preset."},
         // near.test is both a suffix-group host and a wildcard base: the suffix group wins.
         {"a.near.test", prefix + "a.near.test' because it matched 'near.test' from Vesk "
                                  "Recommended preset."},
         // The nearest parent wins.
         {"b.ads.example.test", prefix + "b.ads.example.test' because it matched "
                                         "'ads.example.test' from Vesk Recommended preset."},
         {"strictads.com", "allowed"}});
}

TEST(NetworkGuardEngine, PresetsInheritTheirParentsRules) {
    const std::string prefix = "Zorazir Ovadi blocked '";
    // ads.example.test is listed under recommended, but the sentence names strict: the origin
    // shown is the preset in effect, not the ancestor that holds the host.
    auto strict = compile(config("strict"), curated_bundle());
    expect_verdicts(strict, {{"strictads.com", prefix + "strictads.com' because it matched "
                                                        "'strictads.com' from Vesk Strict preset."},
                             {"ads.example.test", prefix + "ads.example.test' because it matched "
                                                           "'ads.example.test' from Vesk Strict "
                                                           "preset."}});
    // strictads.com is allowed here, which shows that what strict adds does not leak into a
    // sibling preset.
    auto privacy = compile(config("privacy"), curated_bundle());
    expect_verdicts(privacy, {{"exact.test", prefix + "exact.test' because it matched "
                                                      "'exact.test' from Vesk Privacy preset."},
                              {"strictads.com", "allowed"}});
    // Inheritance runs through two steps, from child to strict and on to recommended. The id child
    // has no display name of its own, so its sentences use the recommended label even though
    // child's rules are the ones applied.
    auto child = compile(config("child"), curated_bundle());
    expect_verdicts(child, {{"child.test", prefix + "child.test' because it matched 'child.test' "
                                                    "from Vesk Recommended preset."},
                            {"strictads.com", prefix + "strictads.com' because it matched "
                                                       "'strictads.com' from Vesk Recommended "
                                                       "preset."}});
}

TEST(NetworkGuardEngine, TheEffectivePresetFallsBackToRecommended) {
    // Spaces around the id are trimmed, but case counts, so "Strict" falls back. approved_only is
    // accepted although it is a mode rather than a preset that must be in the bundle, and child is
    // accepted because the bundle defines it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  strict  ", "strict"}, {"Strict", "recommended"},          {"missing", "recommended"},
        {"", "recommended"},      {"approved_only", "approved_only"}, {"child", "child"}};
    for (const auto& [given, effective] : cases) {
        auto state = compile(config(given), curated_bundle());
        EXPECT_EQ(state.effective_preset_id, effective) << given;
        // The stored config is rewritten to the effective id as well, so a reader of the config
        // sees the preset that is really applied.
        EXPECT_EQ(state.config.preset_id, effective) << given;
    }
}

TEST(NetworkGuardEngine, CompilationNormalisesTheConfigurationAndTakesTheBundleMetadata) {
    NetworkGuardConfig settings =
        config("recommended", {" B.test ", "b.test", "bad host", ""}, {"*.A.test.", "a.test"});
    settings.bundle_metadata = testing::metadata("sent by the interface");
    auto state = compile(std::move(settings), testing::small_bundle("in force"));
    EXPECT_EQ(state.config.custom_deny_hosts, std::vector<std::string>{"b.test"});
    EXPECT_EQ(state.config.custom_allow_hosts, (std::vector<std::string>{"*.a.test", "a.test"}));
    EXPECT_EQ(state.config.bundle_metadata, testing::metadata("in force"));
    ASSERT_EQ(state.custom_allow_rules.size(), 2u);
    // Compiled rules follow the order of the normalised list, so the wildcard is first. Its host
    // is held without the "*." prefix, the kind alone telling the two rules apart.
    EXPECT_EQ(state.custom_allow_rules[0].kind, HostPatternKind::Wildcard);
    EXPECT_EQ(state.custom_allow_rules[0].host, "a.test");
}

// One way to spoil a valid bundle, with the exact message it must produce.
struct BundleError {
    std::string name;
    std::function<void(NetworkGuardBundle&)> change;
    std::string error;
};

TEST(NetworkGuardEngine, BundlesBreakingTheRulesAreRefusedWithTheirMessage) {
    // Some cases fix the order of the checks as well as the wording. With privacy and strict both
    // removed, the message names privacy. The cycle between a and b is reported at a, and a preset
    // that extends itself counts as a cycle too. Blank metadata is judged after trimming, so two
    // spaces are as incomplete as an empty text.
    const std::vector<BundleError> cases = {
        {"schema 2", [](NetworkGuardBundle& b) { b.schema_version = 2; },
         "Zorazir Ovadi bundle schema_version 2 is unsupported (expected 1)"},
        {"blank source", [](NetworkGuardBundle& b) { b.metadata.source = "  "; },
         "Zorazir Ovadi bundle metadata is incomplete"},
        {"blank revision", [](NetworkGuardBundle& b) { b.metadata.revision = ""; },
         "Zorazir Ovadi bundle metadata is incomplete"},
        {"no privacy, no strict",
         [](NetworkGuardBundle& b) {
             b.presets.erase("privacy");
             b.presets.erase("strict");
         },
         "Zorazir Ovadi bundle is missing required preset 'privacy'"},
        {"no recommended", [](NetworkGuardBundle& b) { b.presets.erase("recommended"); },
         "Zorazir Ovadi bundle is missing required preset 'recommended'"},
        {"cycle",
         [](NetworkGuardBundle& b) {
             b.presets["a"] = testing::extending("b");
             b.presets["b"] = testing::extending("a");
         },
         "Zorazir Ovadi bundle has a cyclic preset inheritance chain at 'a'"},
        {"self", [](NetworkGuardBundle& b) { b.presets["strict"].extends = "strict"; },
         "Zorazir Ovadi bundle has a cyclic preset inheritance chain at 'strict'"},
        {"missing parent",
         [](NetworkGuardBundle& b) { b.presets["a"] = testing::extending("gone"); },
         "Zorazir Ovadi preset 'a' extends missing preset 'gone'"},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, so one change cannot carry over into the next.
        NetworkGuardBundle bundle = testing::minimal_bundle();
        c.change(bundle);
        auto state = compile_network_guard_state(config("recommended"), std::move(bundle));
        ASSERT_FALSE(state) << c.name;
        EXPECT_EQ(state.error(), c.error) << c.name;
    }
}

TEST(NetworkGuardEngine, NormalisingABundleTrimsAndIsStable) {
    NetworkGuardBundle bundle = testing::minimal_bundle();
    bundle.metadata.source = "  padded  ";
    // A blank parent means no parent: it becomes an unset value instead of failing as a missing
    // preset.
    bundle.presets["privacy"].extends = "  ";
    bundle.presets["strict"].wildcard_bases = {"10.0.0.1", "B.test", "b.test"};
    bundle.presets["strict"].exact_hosts = {"10.0.0.1", "bad host"};
    auto normalized = normalize_bundle(bundle);
    ASSERT_TRUE(normalized) << normalized.error();
    EXPECT_EQ(normalized->metadata.source, "padded");
    EXPECT_EQ(normalized->presets.at("privacy").extends, std::nullopt);
    EXPECT_EQ(normalized->presets.at("strict").wildcard_bases, std::vector<std::string>{"b.test"});
    EXPECT_EQ(normalized->presets.at("strict").exact_hosts, std::vector<std::string>{"10.0.0.1"});
    // A second pass over normalised data must change nothing, so a bundle can be stored and
    // normalised again without drifting.
    auto again = normalize_bundle(*normalized);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *normalized);
}

TEST(NetworkGuardEngine, TheBuiltInBundleCompilesAndBlocksItsHosts) {
    auto builtin = load_bundled_bundle(app::network_guard_bundle_json());
    ASSERT_TRUE(builtin) << builtin.error();
    // The bundle is passed as an lvalue and therefore copied, which leaves builtin intact for the
    // second compile and for the lookup below.
    auto recommended = compile(config("recommended"), *builtin);
    auto strict = compile(config("strict"), *builtin);
    EXPECT_GT(recommended.curated_rules.suffix_host_set.size(), 20'000u);
    // Strict inherits the hosts of recommended and adds its own, so its set must be strictly
    // larger.
    EXPECT_GT(strict.curated_rules.suffix_host_set.size(),
              recommended.curated_rules.suffix_host_set.size());
    // Takes a host from the bundle itself rather than a fixed name, so the check survives a change
    // of the bundled data. The first label and base are joined with a dot, and the "x." form then
    // tests suffix matching on a subdomain.
    const auto& [base, labels] = *builtin->presets.at("recommended").suffix_groups.begin();
    const std::string host = labels.front() + "." + base;
    EXPECT_FALSE(evaluate_with_compiled_state(recommended, host).allowed()) << host;
    EXPECT_FALSE(evaluate_with_compiled_state(recommended, "x." + host).allowed()) << host;
    EXPECT_TRUE(evaluate_with_compiled_state(recommended, "example.test").allowed());
}

} // namespace
} // namespace tarn::policies::network
