/*
 * Drives the provider key commands against a live Secret Service, reading the stored entry back
 * through the keychain and checking what the fake hub was sent. SetUp() skips the test when the
 * service is not ready, and otherwise removes the key, so a run never starts with one left over.
 * The steps of the test build on each other: save, keyed search, refused search, clear.
 */
#include <gtest/gtest.h>

#include "platform/keychain/keychain.hpp"
#include "skills/skills_fixture.hpp"
#include "support/secret_service.hpp"

namespace tarn::skills::testing {
namespace {

// The catalog's API key in the real Secret Service of the test session.
class ProviderKeys : public SkillsTest {
protected:
    void SetUp() override {
        const auto& service = tarn::testing::PrivateSecretService::instance();
        if (!service.ready()) {
            GTEST_SKIP() << "no Secret Service: " << service.failure();
        }
        // The removal must answer ok even when no key is stored, because ok() records a failure
        // otherwise.
        ok("skills_catalog_remove_provider_api_key", {{"provider", "skills_sh_api"}});
    }
};

TEST_F(ProviderKeys, AKeyIsStoredTrimmedUsedForTheKeyedSearchAndNeverShown) {
    const Json saved = ok("skills_catalog_save_provider_api_key",
                          {{"input", {{"provider", " skills_sh_api "}, {"apiKey", "  sk-123  "}}}});
    EXPECT_EQ(
        saved,
        (Json{{"provider", "skills_sh_api"}, {"hasApiKey", true}, {"authStatus", "configured"}}));
    // Opens the entry directly, so the check sees the stored value itself and not a command's
    // report of it.
    const auto entry = platform::keychain::Entry::open("com.vesk.tarn.skills", "skills_sh_api");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_password().value(), std::optional<std::string>("sk-123"));
    EXPECT_EQ(ok("skills_catalog_get_sources")[1].at("authStatus"), "configured");

    hub_.set_listing(Json::parse(R"({"skills": [{"source": "acme/tools", "skillId": "pdf"}]})"));
    const Json found = ok("skills_catalog_search", {{"input", {{"query", "pdf"}}}});
    EXPECT_EQ(found.at("provider"), "skills_sh_api");
    const auto requests = hub_.requests();
    // One request only: a keyed search that succeeds does not also ask the public provider.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/v1/skills/search?q=pdf&limit=24");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-123");
    EXPECT_EQ(found.dump().find("sk-123"), std::string::npos);

    // A refused key does not fail the search; the answer then names the public provider.
    hub_.fail_path("/api/v1/skills/search", 401, "bad key");
    EXPECT_EQ(ok("skills_catalog_search", {{"input", {{"query", "pdf"}}}}).at("provider"),
              "skills_sh_public");

    // A key of blanks trims to nothing, which clears the stored one.
    const Json cleared = ok("skills_catalog_save_provider_api_key",
                            {{"input", {{"provider", "skills_sh_api"}, {"apiKey", " "}}}});
    EXPECT_EQ(cleared.at("authStatus"), "missing");
    EXPECT_EQ(ok("skills_catalog_get_sources")[1].at("authStatus"), "missing");
    EXPECT_EQ(error("skills_catalog_get_provider_auth", {{"provider", "   "}}),
              "Provider id is required.");
    EXPECT_EQ(
        ok("skills_catalog_remove_provider_api_key", {{"provider", "unknown"}}).at("authStatus"),
        "missing");
}

} // namespace
} // namespace tarn::skills::testing
