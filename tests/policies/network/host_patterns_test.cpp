/*
 * Pins down how host text becomes its canonical form and how patterns, curated lists and suffix
 * groups build on that form. Mostly table-driven: an input is paired with its canonical text, or
 * with nothing when it is refused. The list functions drop invalid entries quietly, then
 * deduplicate and sort what is left.
 */
#include "policies/network/host_patterns.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tarn::policies::network {
namespace {

struct HostCase {
    std::string input;
    std::optional<std::string> expected;
};

TEST(HostPatterns, NormalizeHostGivesTheCanonicalTextOrNothing) {
    // The two lengths sit on either side of the DNS limit of 63 characters for a label.
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Outer whitespace, including Unicode spaces, and any run of trailing dots are removed; a
    // leading or doubled dot is refused. The text with an embedded NUL is given its length of 19,
    // since otherwise it would end at the NUL and pass as 10.0.0.1. IPv6 is rewritten in its
    // shortest form: of two equally long zero runs the first is compressed, and a single zero
    // group is written out.
    const std::vector<HostCase> cases = {
        {"  Example.TEST.  ", "example.test"},
        {"example.test...", "example.test"},
        {"\u00a0example.test\u3000", "example.test"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {"...", std::nullopt},
        {"https://example.test", std::nullopt},
        {"example.test:443", std::nullopt},
        {"example.test/path", std::nullopt},
        {"user@example.test", std::nullopt},
        {"[::1]", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"a..test", std::nullopt},
        {".example.test", std::nullopt},
        {"my_host.example.test", std::nullopt},
        {"-a.example.test", std::nullopt},
        {"a-.example.test", std::nullopt},
        {"*.example.test", std::nullopt},
        {"exa mple.test", std::nullopt},
        {label63 + ".test", label63 + ".test"},
        {label64 + ".test", std::nullopt},
        {"b\u00fccher.example", std::nullopt},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"localhost", "localhost"},
        {"printer.123", "printer.123"},
        {std::string("10.0.0.1\0.evil.test", 19), std::nullopt},
        // Addresses.
        {"10.0.0.1", "10.0.0.1"},
        {"10.0.0.1.", "10.0.0.1"},
        // Not addresses, so read as names whose labels are all digits.
        {"010.0.0.1", "010.0.0.1"},
        {"10.0.0.256", "10.0.0.256"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"0:0:0:0:0:0:0:0", "::"},
        {"0:0:0:0:0:0:0:1", "::1"},
        // Transition forms: only an IPv4-mapped address keeps its dotted tail.
        {"::FFFF:10.0.0.1", "::ffff:10.0.0.1"},
        {"::ffff:0a00:0001", "::ffff:10.0.0.1"},
        {"::10.0.0.1", "::a00:1"},
        {"64:ff9b::10.0.0.1", "64:ff9b::a00:1"},
        {"::ffff:0:10.0.0.1", "::ffff:0:a00:1"},
        {"2002:0a00:0001::", "2002:a00:1::"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_host(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(HostPatterns, ACanonicalNameIsOneNormalizationGivesBackUnchanged) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"example.test", true},
        {"a-b.c1.test", true},
        {"xn--bcher-kva.example", true},
        {"localhost", true},
        {"printer.123", true},
        {"cafe.bad", true},
        {std::string(63, 'a') + ".test", true},
        {std::string(64, 'a') + ".test", false},
        {"Example.test", false},
        {"example.test.", false},
        {" example.test", false},
        {"example.test\u3000", false},
        {".example.test", false},
        {"a..test", false},
        {"-a.test", false},
        {"a-.test", false},
        {"*.example.test", false},
        {"my_host.test", false},
        {"example.test:443", false},
        {std::string("example.test\0", 13), false},
        {"", false},
        {"10.0.0.1", false},
        {"010.0.0.1", false},
        {"::1", false},
        {"2001:db8::1", false},
    };
    for (const auto& [text, canonical] : cases) {
        EXPECT_EQ(is_canonical_name(text), canonical) << "input: " << text;
        // The implication holds one way only, so the round trip is checked just for canonical
        // names.
        if (canonical) {
            EXPECT_EQ(normalize_host(text), text) << "input: " << text;
        }
    }
}

TEST(HostPatterns, NormalizeHostLabelTakesOneLabel) {
    EXPECT_EQ(normalize_host_label(" WWW. "), "www");
    EXPECT_EQ(normalize_host_label(std::string(63, 'x')), std::string(63, 'x'));
    EXPECT_EQ(normalize_host_label(std::string(64, 'x')), std::nullopt);
    // " . " is refused because nothing is left once the spaces and the dot are stripped.
    for (const char* invalid : {"a.b", "-a", "a-", "a_b", "", " . "}) {
        EXPECT_EQ(normalize_host_label(invalid), std::nullopt) << invalid;
    }
}

TEST(HostPatterns, ParseHostPatternUnderstandsOneLeadingWildcard) {
    EXPECT_EQ(parse_host_pattern("*.Example.test."),
              (HostPattern{HostPatternKind::Wildcard, "example.test", "*.example.test"}));
    // The text after "*." is normalised as a host in its own right, so a space there is trimmed
    // like any outer space.
    EXPECT_EQ(parse_host_pattern("*. example.test"),
              (HostPattern{HostPatternKind::Wildcard, "example.test", "*.example.test"}));
    EXPECT_EQ(parse_host_pattern("example.test"),
              (HostPattern{HostPatternKind::Exact, "example.test", "example.test"}));
    EXPECT_EQ(parse_host_pattern("*.10.0.0.1"),
              (HostPattern{HostPatternKind::Wildcard, "10.0.0.1", "*.10.0.0.1"}));
    // The star must be a whole first label followed by a valid host, so "*" alone, a second star
    // or a star inside a label gives nothing.
    for (const char* invalid : {"*", "*.", "**.example.test", "*.*.example.test", "a.*.test",
                                "ex*ample.test", "*example.test", ""}) {
        EXPECT_EQ(parse_host_pattern(invalid), std::nullopt) << invalid;
    }
}

TEST(HostPatterns, PatternListsAreDeduplicatedAndSortedWildcardsFirst) {
    EXPECT_EQ(normalize_host_patterns({"B.test", "b.test", " b.test. ", "*.b.test", "a b.test"}),
              (std::vector<std::string>{"*.b.test", "b.test"}));
    // Plain byte order gives the result: '*' comes before the digits, and the digits before the
    // letters.
    EXPECT_EQ(normalize_host_patterns({"z.test", "10.0.0.1", "*.z.test", "*.a.test"}),
              (std::vector<std::string>{"*.a.test", "*.z.test", "10.0.0.1", "z.test"}));
    EXPECT_TRUE(normalize_host_patterns({}).empty());
    EXPECT_TRUE(normalize_host_patterns({"", "  ", "*"}).empty());
}

TEST(HostPatterns, CuratedHostsDropAddressesWhenAsked) {
    EXPECT_EQ(normalize_curated_hosts({"10.0.0.1", "a.test"}, false),
              (std::vector<std::string>{"a.test"}));
    EXPECT_EQ(normalize_curated_hosts({"a.test", "10.0.0.1", "A.test", "::1"}, true),
              (std::vector<std::string>{"10.0.0.1", "::1", "a.test"}));
}

TEST(HostPatterns, SuffixGroupsKeepValidBasesAndLabels) {
    // A base that is an address or holds an underscore is dropped with its labels. empty.test is a
    // valid base but goes as well, because neither "a.b" nor "-x" is a valid single label.
    SuffixGroups groups{
        {"10.0.0.1", {"ads"}},
        {"bad_base.test", {"ads"}},
        {"empty.test", {"a.b", "-x"}},
        {"Example.test", {"WWW", "www", "api"}},
    };
    EXPECT_EQ(normalize_suffix_groups(std::move(groups)),
              (SuffixGroups{{"example.test", {"api", "www"}}}));
}

TEST(HostPatterns, ALaterBaseReplacesAnEarlierOneWithoutMerging) {
    // Both keys normalise to example.test. The second label list takes the place of the first, so
    // "first" does not survive.
    SuffixGroups groups{{"EXAMPLE.test", {"first"}}, {"example.test", {"second"}}};
    EXPECT_EQ(normalize_suffix_groups(std::move(groups)),
              (SuffixGroups{{"example.test", {"second"}}}));
}

} // namespace
} // namespace tarn::policies::network
