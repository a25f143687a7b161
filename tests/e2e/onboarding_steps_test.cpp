// The first-run wizard as a new user meets it, in a large and a small window: a failed connect
// offers "Continue anyway" and "Retry" in view above the step's own buttons, a provider card
// reached with Tab shows above those buttons, no card lies under them in a small window, and "Go
// Back" on the Data Sync page returns to the page before it.
#include <string>
#include <vector>

#include "in_reach.hpp"

namespace tarn::e2e {
namespace {

constexpr WindowSize kSizes[] = {{1920, 1080}, {1024, 700}};

class OnboardingSteps : public InReachTest {
protected:
    // Without a provider and before onboarding is done, the page starts with the welcome screen.
    void start_onboarding() {
        chat().execute("DELETE FROM settings WHERE key = 'onboarding_complete'");
        chat().execute("DELETE FROM providers");
        reload();
        evaluate(kFormHelpers);
        wait_for_step("welcome");
    }

    void wait_for_step(std::string_view step) {
        chat().wait_for(fmt::format("document.querySelector('[data-step=\"{}\"]') !== null", step));
    }
};

TEST_F(OnboardingSteps, AFailedConnectOffersContinueAnywayAndRetryInView) {
    provider().require_api_key("the-right-key");
    ASSERT_NO_FATAL_FAILURE(start_onboarding());
    save_guide_picture("first-start");

    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        ASSERT_NO_FATAL_FAILURE(click_centre("button=Get Started"));
        wait_for_step("model");
        ASSERT_NO_FATAL_FAILURE(click_centre("[data-account=\"openai-compatible\"]"));
        type("baseUrl", provider().base_url() + "/v1");
        type("apiKey", "a-wrong-key");
        ASSERT_NO_FATAL_FAILURE(click_centre("[data-step=model] form button=Connect"));
        chat().wait_for("document.querySelector('[data-step=model] [role=alert]')?.textContent"
                        " === 'Invalid API key. You can fix it or continue anyway.'");
        expect_in_reach({"[data-step=model] form button=Continue anyway",
                         "[data-step=model] form button=Retry", "button=Back",
                         "button=Skip for now"});
        save_screenshot(fmt::format("onboarding-connect-failed-{}x{}", size.width, size.height));
        if (size.width == kSizes[0].width) {
            ASSERT_NO_FATAL_FAILURE(click_centre("button=Back"));
            wait_for_step("welcome");
        }
    }

    // The user goes on without a tested key: the provider is saved and the step lets them on.
    ASSERT_NO_FATAL_FAILURE(click_centre("[data-step=model] form button=Continue anyway"));
    chat().wait_for("document.querySelector('[data-step=model]')?.innerText"
                    ".includes('Provider added.')");
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM providers"), Json::parse(R"([{"n":1}])"));
    expect_in_reach({"button=Back", "button=Continue"});
}

// Each provider card of the model step, reached with Tab, shows whole above the step's buttons,
// which stay at the window's foot.
TEST_F(OnboardingSteps, EachProviderCardReachedWithTabShowsAboveTheStepsButtons) {
    ASSERT_NO_FATAL_FAILURE(start_onboarding());
    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        if (size.width == kSizes[0].width) {
            ASSERT_NO_FATAL_FAILURE(click_centre("button=Get Started"));
            wait_for_step("model");
        }
        const Json accounts = evaluate("return [...document.querySelectorAll('[data-account]')]"
                                       ".map((card) => card.dataset.account);");
        ASSERT_GE(accounts.size(), 6U) << accounts;
        for (const auto& account : accounts) {
            const std::string card =
                fmt::format("[data-account=\"{}\"]", account.get<std::string>());
            SCOPED_TRACE(card);
            evaluate(fmt::format("window.scrollTo(0, 0); document.querySelector({}).focus();"
                                 " return null;",
                                 js(card)));
            expect_in_reach({card, "button=Back"});
        }
        save_screenshot(fmt::format("onboarding-providers-{}x{}", size.width, size.height));
    }
}

// In a small window the model step's cards scroll in their own area above the step's buttons: on
// first view no card lies under them, and the last card scrolls into full view and takes a click.
TEST_F(OnboardingSteps, InASmallWindowNoProviderCardLiesUnderTheStepsButtons) {
    ASSERT_NO_FATAL_FAILURE(start_onboarding());
    ASSERT_NO_FATAL_FAILURE(resize(kSizes[1]));
    ASSERT_NO_FATAL_FAILURE(click_centre("button=Get Started"));
    wait_for_step("model");

    // The part of each card the user can see: its box cut to every box around it that clips or
    // scrolls, and to the window.
    const Json covered = evaluate(R"(
        const footer = document.querySelector('[data-step=model] > .onboarding-actions')
            .getBoundingClientRect();
        const cut = (a, b) => ({left: Math.max(a.left, b.left), right: Math.min(a.right, b.right),
                                top: Math.max(a.top, b.top), bottom: Math.min(a.bottom, b.bottom)});
        const seen = (element) => {
            let box = cut(element.getBoundingClientRect(),
                          {left: 0, top: 0, right: innerWidth, bottom: innerHeight});
            for (let up = element.parentElement; up; up = up.parentElement) {
                if (getComputedStyle(up).overflowY !== 'visible') {
                    box = cut(box, up.getBoundingClientRect());
                }
            }
            return box;
        };
        return [...document.querySelectorAll('[data-account]')]
            .filter((card) => {
                const box = cut(seen(card), footer);
                return box.right > box.left && box.bottom > box.top;
            })
            .map((card) => card.dataset.account);)");
    EXPECT_EQ(covered, Json::array());
    save_screenshot("onboarding-providers-first-view-1024x700");

    const std::string last = fmt::format(
        "[data-account=\"{}\"]",
        evaluate("return [...document.querySelectorAll('[data-account]')].at(-1).dataset.account;")
            .get<std::string>());
    ASSERT_NO_FATAL_FAILURE(click_centre(last));
    chat().wait_for(fmt::format(
        "document.querySelector({})?.getAttribute('aria-pressed') === 'true'", js(last)));
    expect_in_reach({last, "button=Back", "button=Skip for now"});
}

TEST_F(OnboardingSteps, TheDataSyncSignInPageOffersAFreshSetupInstead) {
    ASSERT_NO_FATAL_FAILURE(start_onboarding());
    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        ASSERT_NO_FATAL_FAILURE(click_centre("button=Restore with Data Sync"));
        wait_for_step("sign-in");
        chat().wait_for("document.querySelector('[data-step=sign-in] h1')?.textContent === "
                        "'Sign in to Vesk Tarn Cloud'");
        expect_in_reach({"button=Email Me a Sign-In Link", "button=Start fresh instead"});
        save_screenshot(fmt::format("onboarding-data-sync-{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(click_centre("button=Start fresh instead"));
        wait_for_step("model");
        ASSERT_NO_FATAL_FAILURE(click_centre("button=Back"));
        wait_for_step("welcome");
        expect_in_reach({"button=Get Started", "button=Restore with Data Sync"});
    }
}

} // namespace
} // namespace tarn::e2e
