/*
 * Tests the check a URL must pass before it is fetched, the pinning of a request to the addresses
 * that check returned, and the rules for the text and type of what comes back. The URL check takes
 * its resolver as a parameter, so lookups are answered and counted here without DNS.
 */
#include "web/common/public_url.hpp"

#include <gtest/gtest.h>

#include "support/web_network.hpp"
#include "web/common/output.hpp"

namespace tarn::web::common {
namespace {

TEST(PublicWebUrl, EveryRefusedAddressFormIsRefusedWithItsSentence) {
    for (const auto& c : testing::refused_web_addresses()) {
        // The cases and their sentences come from a shared list that the two fetch test files also
        // use, so a changed sentence affects those as well.
        const auto checked = validate_public_web_url(c.url, testing::refusing_resolver);
        ASSERT_FALSE(checked) << c.url;
        EXPECT_EQ(checked.error(), c.error) << c.url;
    }
}

TEST(PublicWebUrl, PublicAddressesPassWithoutAndWithResolution) {
    int lookups = 0;
    // The checks inside the resolver show what it is handed: the host in lower case and the port
    // from the URL.
    const Resolver counting = [&lookups](const std::string& host,
                                         std::uint16_t port) -> Result<std::vector<std::string>> {
        ++lookups;
        EXPECT_EQ(host, "www.example.org");
        EXPECT_EQ(port, 8443);
        return std::vector<std::string>{"93.184.216.34", "2606:2800:220:1::1"};
    };
    // An address written out needs no lookup, and its address list stays empty. An empty list
    // therefore does not mean that the check failed.
    const auto literal = validate_public_web_url("http://100.128.0.1/x", counting);
    ASSERT_TRUE(literal) << literal.error();
    EXPECT_TRUE(literal->addresses.empty());
    EXPECT_EQ(lookups, 0);

    const auto named = validate_public_web_url("https://WWW.Example.org:8443", counting);
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(platform::url::serialize(named->url), "https://www.example.org:8443/");
    EXPECT_EQ(named->addresses, (std::vector<std::string>{"93.184.216.34", "2606:2800:220:1::1"}));
    EXPECT_EQ(lookups, 1);
}

TEST(PublicWebUrl, ConnectionsArePinnedToTheCheckedAddresses) {
    const Resolver resolver = [](const std::string&, std::uint16_t) {
        return Result<std::vector<std::string>>(
            std::vector<std::string>{"93.184.216.34", "2606:2800:220:1::1"});
    };
    const auto checked = validate_public_web_url("http://site.example.org./a", resolver);
    ASSERT_TRUE(checked) << checked.error();
    platform::http::Request request;
    connect_to_checked_addresses(request, *checked);
    // Entries have curl's form host:port:addresses, with IPv6 in brackets and port 80 taken from
    // the scheme. The name is listed with and without its final dot, so that either spelling finds
    // the checked addresses instead of a new lookup.
    EXPECT_EQ(request.resolve,
              (std::vector<std::string>{"site.example.org.:80:93.184.216.34,[2606:2800:220:1::1]",
                                        "site.example.org:80:93.184.216.34,[2606:2800:220:1::1]"}));
}

TEST(WebOutput, CutsAtFiftyThousandBytesOnACharacterBoundary) {
    // Exactly 50,000 bytes pass unchanged. One more is cut and gets the marker, which comes on top
    // of the limit.
    const std::string exact(50'000, 'a');
    EXPECT_EQ(truncate_web_output(exact), exact);
    EXPECT_EQ(truncate_web_output(exact + "b"), exact + "\n\n[output truncated]");
    // "é" takes bytes 50,000 and 50,001: it goes whole.
    const std::string across = std::string(49'999, 'a') + "\xc3\xa9" + "tail";
    EXPECT_EQ(truncate_web_output(across), std::string(49'999, 'a') + "\n\n[output truncated]");
}

TEST(WebOutput, ContentTypes) {
    struct Case {
        std::optional<std::string> type;
        bool supported;
        bool html;
    };
    // Parameters and case do not matter. SVG passes while PNG does not, so the +xml ending counts
    // and not the image prefix. A missing type is unsupported.
    const std::vector<Case> cases = {
        {"text/html; charset=UTF-8", true, true},
        {"TEXT/HTML; CHARSET=UTF-8", true, true},
        {"application/xhtml+xml", true, true},
        {"application/json", true, false},
        {"text/plain", true, false},
        {"text/csv", true, false},
        {"application/rss+xml", true, false},
        {"image/svg+xml", true, false},
        {"application/ld+json", true, false},
        {"text/markdown", true, false},
        {"application/pdf", false, false},
        {"image/png", false, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_supported_web_content_type(c.type), c.supported) << c.type.value_or("none");
        EXPECT_EQ(is_html_content_type(c.type), c.html) << c.type.value_or("none");
    }
}

} // namespace
} // namespace tarn::web::common
