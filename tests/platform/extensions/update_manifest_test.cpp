/*
 * Feeds hand-written documents to read_update_manifest and pairs of version strings to
 * compare_versions, and checks the results against fixed expectations. Both functions give either
 * a value or an error text, so the tests assert which of the two they got before they read it.
 * Error texts are compared in full, which makes their exact wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/extensions/update_manifest.hpp"

namespace tarn::platform::extensions {
namespace {

TEST(UpdateManifestTest, TheReleaseForThisPlatformIsRead) {
    const Json by_platform = {
        {"version", "0.13.0"},
        {"notes", "Faster streams"},
        {"pub_date", "2025-01-02T03:04:05Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", "https://u.example/x86"}, {"signature", "sig-x86"}}},
          {"linux-aarch64", {{"url", "https://u.example/arm"}, {"signature", "sig-arm"}}}}}};
    auto manifest = read_update_manifest(by_platform, "linux-aarch64");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version, "0.13.0");
    EXPECT_EQ(manifest->notes, "Faster streams");
    EXPECT_EQ(manifest->pub_date, "2025-01-02T03:04:05Z");
    EXPECT_EQ(manifest->url, "https://u.example/arm");
    EXPECT_EQ(manifest->signature, "sig-arm");
    EXPECT_EQ(manifest->raw, by_platform);

    // With no "platforms" member, the url and signature are read from the top level. A leading v
    // in the version is accepted, and the absent pub_date is left unset instead of failing the
    // read.
    const Json flat = {{"version", "v1.0.0"}, {"url", "https://u.example/f"}, {"signature", "s"}};
    manifest = read_update_manifest(flat, "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->url, "https://u.example/f");
    EXPECT_EQ(manifest->notes, "");
    EXPECT_EQ(manifest->pub_date, std::nullopt);
    EXPECT_TRUE(update_target().starts_with("linux-"));
}

TEST(UpdateManifestTest, IncompleteManifestsAreRefusedWithTheReason) {
    struct Case {
        Json document;
        const char* error;
    };
    // The last two rows keep two failures apart: "platforms" listing only windows-x86_64 means
    // there is no release for the target, while a linux-x86_64 entry that holds just a url is
    // reported by the member it lacks.
    const Case cases[] = {
        {Json::array(), "the update manifest is not a JSON object"},
        {{{"url", "u"}, {"signature", "s"}}, "the update manifest has no \"version\""},
        {{{"version", "soon"}, {"url", "u"}, {"signature", "s"}},
         "the update manifest's version \"soon\" is not a semantic version"},
        {{{"version", "1.0.0"}, {"signature", "s"}}, "the update manifest has no \"url\""},
        {{{"version", "1.0.0"}, {"url", "u"}, {"signature", ""}},
         "the update manifest has no \"signature\""},
        {{{"version", "1.0.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}}}}}},
         "the update manifest has no release for linux-x86_64"},
        {{{"version", "1.0.0"}, {"platforms", {{"linux-x86_64", {{"url", "u"}}}}}},
         "the update manifest has no \"signature\""},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.document.dump());
        auto manifest = read_update_manifest(expected.document, "linux-x86_64");
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), expected.error);
    }
}

TEST(UpdateManifestTest, VersionsOrderSemantically) {
    struct Case {
        const char* candidate;
        const char* current;
        int order;
    };
    // Numbers compare as numbers, also inside a pre-release: 0.12.10 is above 0.12.9 because 10 >
    // 9, though text order would reverse them. A pre-release ranks below its own release but above
    // earlier ones, so 0.13.0-beta.1 is above 0.12.1 and 0.12.1-rc.1 is not. Text after + does not
    // count.
    const Case cases[] = {
        {"0.12.1", "0.12.1", 0},
        {"0.12.2", "0.12.1", 1},
        {"0.13.0", "0.12.9", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.12.10", "0.12.9", 1},
        {"0.11.5", "0.12.1", -1},
        {"v0.12.1", "0.12.1", 0},
        {"0.12.1+build.7", "0.12.1", 0},
        {"0.13.0-beta.1", "0.12.1", 1},
        {"0.12.1-rc.1", "0.12.1", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
        {"1.0.0-beta.11", "1.0.0-beta.2", 1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(std::string(expected.candidate) + " vs " + expected.current);
        auto order = compare_versions(expected.candidate, expected.current);
        ASSERT_TRUE(order) << order.error();
        EXPECT_EQ(*order, expected.order);
    }
    // A version needs exactly three numbers without leading zeros, and a pre-release may not have
    // an empty part, as after the hyphen in 1.2.3- or between the dots in 1.2.3-a..b.
    for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "", "1.2.3-", "1.2.3-a..b"}) {
        auto order = compare_versions(bad, "0.12.1");
        ASSERT_FALSE(order) << bad;
        EXPECT_EQ(order.error(), fmt::format("\"{}\" is not a version", bad));
    }
}

} // namespace
} // namespace tarn::platform::extensions
