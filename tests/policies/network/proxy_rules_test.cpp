/*
 * Checks how a compiled state is flattened into the plain allow and block lists given to the
 * proxy, and how those lists are written to and read from JSON. The tests go through the real
 * compilation step, so normalisation and preset inheritance have already happened when the rules
 * are built.
 */
#include "policies/network/proxy_rules.hpp"

#include <gtest/gtest.h>

#include "bundle_fixtures.hpp"

namespace tarn::policies::network {
namespace {

NetworkGuardProxyRules rules_for(NetworkGuardConfig config, NetworkGuardBundle bundle) {
    auto state = compile_network_guard_state(std::move(config), std::move(bundle));
    EXPECT_TRUE(state) << state.error();
    return build_proxy_rules(*state);
}

// b.test is a curated host here and a custom deny host in the tests, so a merged list shows
// whether duplicates are removed.
NetworkGuardBundle curated_bundle() {
    NetworkGuardBundle bundle = testing::minimal_bundle();
    auto& recommended = bundle.presets["recommended"];
    recommended.suffix_groups = {{"example.test", {"ads"}}};
    recommended.wildcard_bases = {"wild.test"};
    recommended.exact_hosts = {"exact.test", "b.test"};
    return bundle;
}

TEST(NetworkGuardProxyRules, DisabledGivesNoRulesWhateverTheLists) {
    // approved_only comes out false although the preset asks for it: a disabled guard gives the
    // default rules and ignores the rest of the config.
    auto rules =
        rules_for({false, "approved_only", {"b.test"}, {"a.test"}, std::nullopt}, curated_bundle());
    EXPECT_EQ(rules, NetworkGuardProxyRules{});
    EXPECT_EQ(write_proxy_rules(rules), R"({
  "enabled": false,
  "approved_only": false,
  "allow_exact": [],
  "allow_wildcard": [],
  "block_exact": [],
  "block_wildcard": []
})");
    auto read_back = read_proxy_rules(write_proxy_rules(rules));
    ASSERT_TRUE(read_back) << read_back.error();
    EXPECT_EQ(*read_back, rules);
}

TEST(NetworkGuardProxyRules, ApprovedOnlyListsOnlyTheCustomPatterns) {
    auto rules =
        rules_for({true, "approved_only", {"b.test"}, {"*.example.test", "a.test"}, std::nullopt},
                  curated_bundle());
    // The curated hosts are absent, and *.example.test is listed as example.test, because the list
    // it sits in already says it is a wildcard.
    EXPECT_EQ(rules,
              (NetworkGuardProxyRules{true, true, {"a.test"}, {"example.test"}, {"b.test"}, {}}));
}

TEST(NetworkGuardProxyRules, CuratedHostsJoinTheBlockListsByKind) {
    auto rules = rules_for({true,
                            "recommended",
                            {"b.test", "*.wild.test"},
                            {"example.test", "*.example.test"},
                            std::nullopt},
                           curated_bundle());
    // ads.example.test comes from a suffix group and covers itself and its subdomains, so it goes
    // into both block lists. b.test and wild.test are each both custom and curated, yet appear
    // once. Allowed hosts are not subtracted from the block lists.
    EXPECT_EQ(rules, (NetworkGuardProxyRules{true,
                                             false,
                                             {"example.test"},
                                             {"example.test"},
                                             {"ads.example.test", "b.test", "exact.test"},
                                             {"ads.example.test", "wild.test"}}));
}

TEST(NetworkGuardProxyRules, ReadingNeedsEveryKey) {
    auto missing = read_proxy_rules(
        R"({"enabled":true,"approved_only":false,"allow_exact":[],"allow_wildcard":[],)"
        R"("block_exact":[]})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `block_wildcard`");
    // The other fields are missing too, but the repeated key is what gets reported.
    auto twice = read_proxy_rules(R"({"enabled":true,"enabled":false})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate field `enabled`");
    // An array is read by position, in the same order in which the keys are written.
    auto positional = read_proxy_rules(R"([true,true,["a.test"],[],[],[]])");
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(positional->allow_exact, std::vector<std::string>{"a.test"});
}

} // namespace
} // namespace tarn::policies::network
