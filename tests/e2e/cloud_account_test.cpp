/*
 * Drives the app against a fake account service to check that a browser link signs a home in and
 * that a recovery key brings the root key to a second home. Each test opens the link, then polls
 * two sides: the login state read through the app's own command, and the devices and account the
 * service holds. The service is a fixture member, so it keeps the account when a test tears one
 * home down and sets up the next. The polling is needed because registration and approval finish
 * some time after the link is opened.
 */
#include <string>

#include "chat_app_test.hpp"
#include "recovery_key_unlock.hpp"
#include "sign_in_link.hpp"
#include "fakes/fake_cloud_account.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kEmail = "ada@example.test";

// The account service on loopback, set before the program starts; it outlives the homes a test
// starts one after the other.
class CloudAccount : public ChatAppTest {
protected:
    // Opens the app with the sign-in callback link, as the browser does after a sign-in.
    void open_sign_in_link() {
        e2e::open_sign_in_link(session(), service_.issue_code(kEmail));
    }

    // Passes on the command's value without looking at whether it succeeded. The value is null
    // once the user has signed out, so callers that may meet that state test the type first.
    Json auth_state() {
        const auto outcome = invoke("sync_load_auth_state");
        return outcome.value;
    }

    // Key and status must match on the same entry; another device that is already approved does
    // not count for a pending one.
    bool device_with_status(const std::string& public_key, const std::string& status) {
        for (const auto& device : service_.devices()) {
            if (device.public_key == public_key && device.status == status) return true;
        }
        return false;
    }

    // The service holds the account's fingerprint once the first device has sent its envelopes.
    bool account_bootstrapped() const {
        // A missing fingerprint reads as an empty string, so an account that exists but has no
        // root key yet counts as not bootstrapped.
        return !Json::parse(service_.stored_account(kEmail)).value("fingerprint", "").empty();
    }

    // Waits for the login state to hold a session and the device's keys, and answers it.
    Json signed_in_state() {
        Json state;
        // The result of the wait is dropped on purpose of the return value: after 20 seconds the
        // last state read comes back, whatever it holds, and the caller has to assert on it.
        testing::eventually(
            [&] {
                state = auth_state();
                // The object check comes first because value() throws on a null state, which is
                // what a signed-out app answers.
                return state.is_object() && state.value("sessionToken", Json()).is_string() &&
                       state.value("devicePublicKey", Json()).is_string();
            },
            20s);
        return state;
    }

    // Declared before address_, whose initializer asks it for its URL. Members are destroyed in
    // reverse, so the variable is restored before the service goes away.
    testing::FakeCloudAccount service_;
    testing::ScopedEnv address_{{"VESKTARN_CLOUD_SERVICE_URL", service_.url()}};
};

TEST_F(CloudAccount, TheBrowserLinkSignsInAndRegistersThisDeviceWithoutHandingOverItsKeys) {
    ASSERT_NO_FATAL_FAILURE(open_sign_in_link());

    ASSERT_TRUE(testing::eventually([&] { return account_bootstrapped(); }, 30s))
        << "the first device of the account makes the root key";
    const auto state = auth_state();
    const auto public_key = state["devicePublicKey"].get<std::string>();
    EXPECT_TRUE(device_with_status(public_key, "approved"));
    EXPECT_EQ(state["userEmail"], kEmail);
    EXPECT_TRUE(state["recoveryKey"].get<std::string>().starts_with("VTR"));

    const auto stored = service_.stored_account(kEmail);
    EXPECT_NE(stored.find(public_key), std::string::npos);
    // The search runs over the raw stored text, so a plain copy of a secret under any field name
    // would be found. The public key above shows that the same search does match what is stored.
    EXPECT_EQ(stored.find(state["devicePrivateKey"].get<std::string>()), std::string::npos);
    EXPECT_EQ(stored.find(state["rootKey"].get<std::string>()), std::string::npos);
    EXPECT_EQ(stored.find(state["recoveryKey"].get<std::string>()), std::string::npos);

    ASSERT_TRUE(session().wait_until(
        "document.querySelector('.cloud-user-email')?.innerText === 'ada@example.test'", 20s))
        << "the link opens the Cloud settings, signed in";
    // The script answers true only when it found a button to click, so the wait ends with the
    // first click and doesn't repeat it.
    ASSERT_TRUE(session().wait_until(
        "(() => { const b = [...document.querySelectorAll('.cloud-account-header button')]"
        ".find((each) => each.innerText === 'Sign out'); b?.click(); return !!b; })()",
        10s));
    // The dialog has its own button with the same label; this second click confirms the first.
    ASSERT_TRUE(session().wait_until(
        "(() => { const b = [...document.querySelectorAll('.cloud-dialog button')]"
        ".find((each) => each.innerText === 'Sign out'); b?.click(); return !!b; })()",
        10s));
    EXPECT_TRUE(testing::eventually([&] { return auth_state().is_null(); }, 20s))
        << "signing out clears the login state in the keychain";
    EXPECT_TRUE(session().wait_until(
        "[...document.querySelectorAll('.cloud-settings button')]"
        ".some((each) => each.innerText === 'Sign in with email')",
        10s));
}

TEST_F(CloudAccount, ASecondHomeRecoversTheRootKeyWithTheRecoveryKey) {
    ASSERT_NO_FATAL_FAILURE(open_sign_in_link());
    ASSERT_TRUE(testing::eventually([&] { return account_bootstrapped(); }, 30s));
    // Read before the first home is torn down, since its recovery key and root key are needed
    // later to unlock the second home and compare.
    const auto first = auth_state();

    // A second installation: its own home, keychain and window.
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(open_sign_in_link());
    const auto second = signed_in_state();
    ASSERT_TRUE(second.is_object());
    const auto public_key = second["devicePublicKey"].get<std::string>();
    // Different keys show that the second home made its own device instead of finding the first
    // one's state.
    ASSERT_NE(public_key, first["devicePublicKey"].get<std::string>());
    ASSERT_TRUE(testing::eventually([&] { return device_with_status(public_key, "pending"); }, 20s));

    ASSERT_TRUE(session().wait_until(
        "[...document.querySelectorAll('.unlock-card button')]"
        ".some((each) => each.innerText === 'Continue' && !each.disabled)",
        20s))
        << "a pending device offers to unlock with the recovery key once signing in has ended";
    ASSERT_NO_FATAL_FAILURE(unlock_with_recovery_key(session(), first["recoveryKey"].get<std::string>()));

    EXPECT_TRUE(testing::eventually([&] { return device_with_status(public_key, "approved"); }, 30s))
        << evaluate("return document.querySelector('.cloud-settings')?.innerText ?? null;");
    // A missing root key reads as null and so cannot equal the first home's string; the wait goes
    // on until unlocking has stored the key.
    EXPECT_TRUE(testing::eventually(
        [&] { return auth_state().value("rootKey", Json()) == first["rootKey"]; }, 30s))
        << "the recovered device holds the account's root key";
}

} // namespace
} // namespace tarn::e2e
