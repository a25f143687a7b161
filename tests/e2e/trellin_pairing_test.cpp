/*
 * Pairs the application with a fake Trellin over loopback, once approved and once denied. The page
 * shows a code that the fake has received, the fake answers the request, and the tests follow the
 * outcome through the notice, the providers table and the requests made to a fake model runtime.
 * The approved grant carries a token that the runtime demands, so a listed model ties the pairing
 * to a provider that can be used.
 */
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/fake_model_provider.hpp"
#include "fakes/fake_trellin.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

using namespace std::chrono_literals;

// The first and last four characters reappear in the masked form the page is expected to show,
// "trel****5c1e", so the two have to change together.
constexpr const char* kToken = "trellin-grant-token-5c1e";

// Vesk Trellin on loopback, set before the program starts; its grants name a model runtime that
// answers only with the granted token.
class TrellinPairingWindow : public ChatAppTest {
protected:
    // The "/v1" added here is part of the granted address, and the stored base_url is later
    // compared with the same sum.
    TrellinPairingWindow() {
        runtime_.set_model_list({"trellin-chat"});
        runtime_.require_api_key(kToken);
        trellin_.set_runtime_base_url(runtime_.base_url() + "/v1");
    }

    // Waits for a provider row, so the tests start on a list that has been drawn.
    void open_providers() {
        chat().click_in(".main-header", "Settings");
        chat().wait_for("document.querySelector('.provider-row-name') !== null");
    }

    // A missing element yields an empty string, so the conversion to std::string holds and the
    // caller's text check is what fails. The selector is pasted between single quotes and must not
    // contain one itself.
    std::string text_of(std::string_view selector) {
        return evaluate(
                   fmt::format("return document.querySelector('{}')?.innerText ?? '';", selector))
            .get<std::string>();
    }

    testing::FakeModelProvider runtime_;
    testing::FakeTrellin trellin_;
    // Declared after trellin_ because members are initialized in that order and this one needs the
    // server's address.
    testing::ScopedEnv address_{{"VESKTARN_TRELLIN_URL", trellin_.url()}};
};

TEST_F(TrellinPairingWindow, ApprovingTheCodeInTrellinAddsAWorkingProvider) {
    open_providers();
    chat().click_in(".trellin-connect", "Connect Vesk Trellin");
    // The code stays empty until the pairing request has reached the fake, so the page is compared
    // with the code only after that.
    ASSERT_TRUE(testing::eventually([&] { return !trellin_.last_code().empty(); }, 20s));
    chat().wait_for(fmt::format("document.querySelector('.trellin-code')?.innerText === '{}'",
                                trellin_.last_code()));
    // Brings the panel into view for the screenshot that follows.
    evaluate("document.querySelector('.trellin-connect').scrollIntoView();");
    save_screenshot("trellin-approval");
    const std::string approval = text_of(".trellin-approval");
    EXPECT_NE(approval.find("Approve in Vesk Trellin"), std::string::npos) << approval;
    EXPECT_NE(approval.find("Confirm the code in Vesk Trellin, then return here."),
              std::string::npos)
        << approval;

    // The user confirms in Vesk Trellin, which calls back with the grant.
    ASSERT_TRUE(testing::eventually([&] { return trellin_.approve(kToken) == 204; }, 10s));
    chat().wait_for("document.querySelector('.trellin-notice')?.innerText.includes("
                    "'Vesk Trellin connected')");
    EXPECT_NE(text_of(".trellin-notice").find("You can now use Trellin models in Tarn."),
              std::string::npos);
    chat().wait_for("[...document.querySelectorAll('.provider-row-name')]"
                    ".some((row) => row.innerText === 'Vesk Trellin')");

    evaluate("document.querySelector('.trellin-notice').scrollIntoView();");
    save_screenshot("trellin-connected");
    // The token lives in the keychain: masked in the list, nowhere on the page, not in the table.
    const std::string page = evaluate("return document.body.innerText;").get<std::string>();
    // The full token must not appear in the visible text; the masked form is checked next, so an
    // empty page could not pass both.
    EXPECT_EQ(page.find(kToken), std::string::npos);
    EXPECT_NE(page.find("trel****5c1e"), std::string::npos) << page;
    const Json stored = chat().sql(
        "SELECT api_key, base_url, json_extract(metadata_json, '$.providerSource') AS source "
        "FROM providers WHERE name = 'Vesk Trellin'");
    ASSERT_EQ(stored.size(), 1u) << stored;
    // The provider row exists but its key column is null, so the table itself does not hold the
    // token.
    EXPECT_TRUE(stored[0]["api_key"].is_null());
    EXPECT_EQ(stored[0]["base_url"], runtime_.base_url() + "/v1");
    EXPECT_EQ(stored[0]["source"], "vesk-trellin");

    // Working: a model picker lists the runtime's model, which it reads with the granted token.
    chat().wait_for("(() => { const picker = document.querySelector("
                    "'[data-assignment=\"side_reply\"] .model-assignment__picker');"
                    " picker?.click(); return picker != null; })()");
    chat().wait_for(
        "[...document.querySelectorAll('[data-assignment=\"side_reply\"] "
        ".model-picker-groups button')].some((b) => b.innerText.includes('trellin-chat'))");
    bool authorized = false;
    // One request is enough: its path has to end in "/models" and it has to carry the granted
    // token. Other requests may look different without failing the test.
    for (const auto& request : runtime_.requests()) {
        authorized =
            authorized || (request.target.ends_with("/models") &&
                           request.header("Authorization") == std::string("Bearer ") + kToken);
    }
    EXPECT_TRUE(authorized);
}

TEST_F(TrellinPairingWindow, ADenialInTrellinIsShownAndAddsNothing) {
    open_providers();
    chat().click_in(".trellin-connect", "Connect Vesk Trellin");
    // A code on the page means that a request is pending, so there is something to deny.
    chat().wait_for("document.querySelector('.trellin-code') !== null");
    ASSERT_TRUE(testing::eventually([&] { return trellin_.deny() == 204; }, 10s));
    chat().wait_for("document.querySelector('.trellin-connect [role=\"alert\"]')?.innerText === "
                    "'The request was denied in Vesk Trellin. Try again.'");
    // The query runs after the alert has appeared, when the denial has already been handled.
    EXPECT_EQ(chat().sql("SELECT id FROM providers WHERE name = 'Vesk Trellin'").size(), 0u);
}

} // namespace
} // namespace tarn::e2e
