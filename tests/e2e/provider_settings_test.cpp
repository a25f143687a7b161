// Settings → Providers in the window: a key typed for a new provider is tried by listing the
// models before it is saved; a refused key is said so and saved only when the user asks.
#include <string>

#include "chat_app_test.hpp"

namespace tarn::e2e {
namespace {

class ProviderSettings : public ChatAppTest {
protected:
    std::size_t stored_providers() { return chat().sql("SELECT id FROM providers").size(); }
};

TEST_F(ProviderSettings, AKeySavedInSettingsIsTriedFirstAndARefusedOneIsSavedOnlyWhenAsked) {
    provider().require_api_key("the-right-key");
    evaluate(kFormHelpers);
    chat().click_in(".main-header", "Settings");
    click(".settings-view", "Add provider");
    chat().wait_for("document.querySelector('.provider-form') !== null");
    call("choose", "type", "openai");
    type("name", "Work");
    type("baseUrl", provider().base_url());
    type("apiKey", "a-wrong-key");
    ASSERT_EQ(stored_providers(), 1U);

    click(".provider-form", "Save");
    chat().wait_for("window.__forms.text('.provider-form [role=alert]') === "
                    "'Invalid API key. You can fix it or continue anyway.'");
    EXPECT_EQ(stored_providers(), 1U) << "a refused key is not saved unasked";

    // Mending the key tries it again, and a good one is saved.
    type("apiKey", "the-right-key");
    click(".provider-form", "Save");
    chat().wait_for("document.querySelector('.provider-form') === null");
    EXPECT_EQ(chat().sql("SELECT name FROM providers WHERE name = 'Work'").size(), 1U);

    // A refused key the user keeps is saved on "Save anyway".
    click(".settings-view", "Add provider");
    chat().wait_for("document.querySelector('.provider-form') !== null");
    call("choose", "type", "openai");
    type("name", "Spare");
    type("baseUrl", provider().base_url());
    type("apiKey", "another-wrong-key");
    click(".provider-form", "Save");
    chat().wait_for("window.__forms.text('.provider-form [role=alert]') === "
                    "'Invalid API key. You can fix it or continue anyway.'");
    click(".provider-form", "Save anyway");
    chat().wait_for("document.querySelector('.provider-form') === null");
    EXPECT_EQ(chat().sql("SELECT name FROM providers WHERE name = 'Spare'").size(), 1U);
}

} // namespace
} // namespace tarn::e2e
