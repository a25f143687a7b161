/*
 * Drives the Cloud settings of the chat window against a fake account service and compares what
 * the page shows with what the service holds. The fixture gives one account an active and a
 * revoked phone, and points the app at the fake through an environment variable. The test signs
 * in, opens the phone tab, turns remote access on, revokes the active phone and turns access off
 * again. Its steps build on one another, so the later counts and the last switch click depend on
 * the state the earlier ones left.
 */
#include <string>

#include "chat_app_test.hpp"
#include "sign_in_link.hpp"
#include "fakes/fake_cloud_account.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

// The script in sign_in() spells this address out as a literal, so the two have to change
// together.
constexpr const char* kEmail = "grace@example.test";
// A phone's identity key as the relay knows it: 32 bytes, base64url without padding.
constexpr const char* kPhoneKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";

// An account whose devices may pair phones, with one trusted phone and one revoked entry.
class PairedPhones : public ChatAppTest {
protected:
    PairedPhones() {
        service_.set_features({{"dataSync", true}, {"mobile", true}, {"relay", true}});
        service_.add_phone(kEmail, {.id = "phone-1",
                                    .name = "Grace's phone",
                                    .status = "active",
                                    .encryption_public_key = kPhoneKey,
                                    .last_seen_at = "2026-12-28T09:00:00.000Z"});
        service_.add_phone(kEmail, {.id = "phone-0",
                                    .name = "Old phone",
                                    .status = "revoked",
                                    .encryption_public_key = "",
                                    .last_seen_at = "2026-11-01T09:00:00.000Z"});
    }

    // A failed ASSERT here returns from this helper alone, so the test body wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void sign_in() {
        e2e::open_sign_in_link(session(), service_.issue_code(kEmail));
        ASSERT_TRUE(session().wait_until(
            "document.querySelector('.cloud-user-email')?.innerText === 'grace@example.test'", 30s))
            << "the link opens the Cloud settings, signed in";
    }

    // Reads the status from the service rather than the page. An unknown id gives an empty string,
    // which matches no status the test compares with.
    std::string phone_status(const std::string& id) {
        for (const auto& phone : service_.phones(kEmail)) {
            if (phone.id == id) return phone.status;
        }
        return "";
    }

    std::string tab_text() {
        const auto text = evaluate("return document.querySelector('.phone-tab')?.innerText ?? null;");
        return text.is_string() ? text.get<std::string>() : "";
    }

    testing::FakeCloudAccount service_;
    // Declared after service_ because its initialiser calls service_.url(). GoogleTest calls SetUp
    // after the constructor, so the variable is set by then.
    testing::ScopedEnv address_{{"VESKTARN_CLOUD_SERVICE_URL", service_.url()}};
};

TEST_F(PairedPhones, TheVeskTarnGoTabShowsTheTrustedPhoneSwitchesAccessAndRevokesIt) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    // The script clicks the tab on the poll that finds it and returns true, which ends the wait;
    // until then it clicks nothing.
    ASSERT_TRUE(session().wait_until(
        "(() => { const tab = [...document.querySelectorAll('.cloud-settings [role=tab]')]"
        ".find((each) => each.innerText === 'Vesk Tarn Go'); tab?.click(); return !!tab; })()",
        20s));

    ASSERT_TRUE(session().wait_until(
        "(() => { const row = document.querySelector('.paired-phones li[data-device-id=\"phone-1\"]');"
        " return !!row && row.innerText.includes(\"Grace's phone\")"
        " && row.innerText.includes('Secure pairing active')"
        " && row.innerText.includes('Revoke phone access'); })()",
        30s))
        << tab_text();
    // The constructor's two entries give these counts: phone-1 is the active one, phone-0 the
    // revoked one.
    EXPECT_TRUE(session().wait_until(
        "document.querySelector('.paired-phones__summary')?.innerText === '1 active phone · 1 revoked entry'",
        10s))
        << tab_text();
    EXPECT_TRUE(session().wait_until(
        "(() => { const row = document.querySelector('.paired-phones li[data-device-id=\"phone-0\"]');"
        " return !!row && row.innerText.includes('Revoked') && row.innerText.includes('Remove'); })()",
        10s))
        << tab_text();

    // Remote access is off until the switch is turned on.
    ASSERT_TRUE(session().wait_until(
        "(() => { const s = document.querySelector('.phone-access input[role=switch]');"
        " if (!s || s.disabled || s.checked) return false; s.click(); return true; })()",
        20s))
        << tab_text();
    // The service is asked before the page, so a switch that only looks turned on does not pass.
    EXPECT_TRUE(testing::eventually([&] { return service_.relay_enabled(kEmail); }, 20s))
        << tab_text();
    EXPECT_TRUE(session().wait_until(
        "document.querySelector('.phone-access input[role=switch]')?.checked === true"
        " && document.querySelector('.phone-pairing')?.innerText.includes('Pair a phone')",
        20s))
        << tab_text();

    ASSERT_TRUE(session().wait_until(
        "(() => { const b = [...document.querySelectorAll('.paired-phones li[data-device-id=\"phone-1\"] button')]"
        ".find((each) => each.innerText === 'Revoke phone access'); b?.click(); return !!b; })()",
        10s));
    // The row's new look is checked separately below; this waits for the account itself to record
    // the revocation.
    EXPECT_TRUE(testing::eventually([&] { return phone_status("phone-1") == "revoked"; }, 20s));
    // With phone-1 gone the counts are 0 active and 2 revoked, and the summary changes its wording
    // instead of showing a zero.
    EXPECT_TRUE(session().wait_until(
        "document.querySelector('.paired-phones__summary')?.innerText"
        " === 'No active phones. 2 revoked entries can be removed.'"
        " && document.querySelector('.paired-phones li[data-device-id=\"phone-1\"]')?.dataset.status === 'revoked'",
        20s))
        << tab_text();

    // Clicks only while the switch is on, so this also shows that revoking the last active phone
    // left remote access enabled.
    ASSERT_TRUE(session().wait_until(
        "(() => { const s = document.querySelector('.phone-access input[role=switch]');"
        " if (!s || s.disabled || !s.checked) return false; s.click(); return true; })()",
        20s));
    EXPECT_TRUE(testing::eventually([&] { return !service_.relay_enabled(kEmail); }, 20s))
        << tab_text();
    EXPECT_TRUE(session().wait_until("!document.querySelector('.phone-pairing')", 10s)) << tab_text();
}

} // namespace
} // namespace tarn::e2e
