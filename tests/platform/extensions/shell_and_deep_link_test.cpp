/*
 * Checks two filters on URLs: check_openable_url, which decides what may be opened and explains a
 * refusal, and deep_link_urls, which picks the application's own links out of the command line
 * using the schemes that configured_schemes reads from the settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/extensions/deep_link.hpp"
#include "platform/extensions/shell.hpp"

namespace tarn::platform::extensions {
namespace {

TEST(ShellOpen, AdmitsOnlyWebMailAndPhoneLinks) {
    for (const char* url :
         {"https://example.com/a?b=c#d", "http://127.0.0.1:8080/", "HTTPS://Example.com",
          "mailto:someone@example.com", "tel:+15551234567"}) {
        EXPECT_TRUE(check_openable_url(url).has_value()) << url;
    }
}

TEST(ShellOpen, RefusesEverythingElseWithAClearError) {
    struct Case {
        const char* url;
        const char* reason;
    };
    const Case cases[] = {
        {"file:///etc/passwd", "only http, https, mailto and tel links"},
        {"javascript:alert(1)", "only http, https, mailto and tel links"},
        {"vesktarn://auth/callback", "only http, https, mailto and tel links"},
        {"/usr/bin/xterm", "not an absolute URL"},
        {"relative/page.html", "not an absolute URL"},
        {"--help", "not an absolute URL"},
        {"", "not an absolute URL"},
        {"https:///no-host", "a web link needs a host"},
        {"https://example.com/a b", "spaces or control characters"},
        {"https://example.com/\n", "spaces or control characters"},
    };
    for (const auto& [url, reason] : cases) {
        auto checked = check_openable_url(url);
        ASSERT_FALSE(checked.has_value()) << url;
        // Matches fragments, not the whole message, so the wording around them may change.
        EXPECT_NE(checked.error().find("Refused to open"), std::string::npos) << checked.error();
        EXPECT_NE(checked.error().find(reason), std::string::npos) << checked.error();
    }
}

TEST(DeepLink, SchemesComeFromThePluginSettings) {
    EXPECT_EQ(configured_schemes(Json::parse(R"({"desktop": {"schemes": ["vesktarn", "Other"]}})")),
              (std::vector<std::string>{"vesktarn", "other"}));
    EXPECT_TRUE(configured_schemes(Json::object()).empty());
    // A lone string in place of the array yields no schemes; it is not treated as a list of one.
    EXPECT_TRUE(configured_schemes(Json::parse(R"({"desktop": {"schemes": "vesktarn"}})")).empty());
}

TEST(DeepLink, OnlyUrlsOfTheClaimedSchemesCount) {
    const std::vector<std::string> schemes = {"vesktarn"};
    const std::vector<std::string> args = {
        "/usr/bin/vesk-tarn",
        "--automation",
        "vesktarn://auth/callback?code=abc",
        "https://example.com",
        "VeskTarn://extensions/catalog/entry-1",
        "vesktarn",
        "vesktarn-not://x",
        "not a url vesktarn://x",
        "vesktarn:opaque",
    };
    // Schemes match regardless of case, but each link comes back in its original spelling and
    // order. "vesktarn:opaque" shows that "//" is not required.
    EXPECT_EQ(
        deep_link_urls(args, schemes),
        (std::vector<std::string>{"vesktarn://auth/callback?code=abc",
                                  "VeskTarn://extensions/catalog/entry-1", "vesktarn:opaque"}));
    EXPECT_TRUE(deep_link_urls(args, {}).empty());
}

} // namespace
} // namespace tarn::platform::extensions
