// A WhatsApp route made in the wizard points at the user's own chat: once the phone is linked and
// the user wrote into their own chat, the destination step lists that chat, picking it fills the
// destination, and the own-contact access saves the route open to that chat; a phone linked without
// a route stays for a later one. The sidecar runs for real; only its socket is scripted, since
// WhatsApp is not reachable here.
#include <filesystem>

#include "chat_app_test.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

const std::filesystem::path kSource(TARN_SOURCE_DIR);

class WhatsAppRoute : public ChatAppTest {
protected:
    void wait_for_heading(std::string_view heading) {
        chat().wait_for(
            fmt::format("document.querySelector('.route-wizard h4')?.textContent === {}",
                        to_json_text(Json(heading))));
    }

    // Opens the route wizard for WhatsApp and links a phone named "Phone" there.
    void link_a_phone_in_the_wizard() {
        evaluate(kFormHelpers);
        click(".main-header", "Settings");
        click(".remote-routes", "New Remote Route");
        click(".route-wizard", "WhatsApp");
        click(".route-wizard", "Continue");
        wait_for_heading("Choose or connect an account");
        type("connection-name", "Phone");
        click(".route-wizard", "Show QR Code");
        chat().wait_for("window.__forms.text('.route-wizard__status')?.startsWith('Connected')");
    }

    testing::ScopedEnv scripted_socket_{
        {"NODE_OPTIONS",
         "--require " +
             (kSource / "tests/channels/whatsapp_sidecar/self_chat_socket_preload.js").string()}};
};

TEST_F(WhatsAppRoute, TheOwnChatIsPickedFromRecentChatsAndSavedForTheOwnContact) {
    link_a_phone_in_the_wizard();
    click(".route-wizard", "Continue");
    wait_for_heading("Choose the destination");

    chat().wait_for("document.querySelector('.recent-chats button') !== null");
    const Json listed =
        evaluate("return [...document.querySelectorAll('.recent-chats button')].map((b) => ["
                 "b.querySelector('.recent-chats__label').innerText,"
                 "b.querySelector('.recent-chats__preview').innerText]);");
    EXPECT_EQ(listed, Json::parse(R"([["Me","note to self"]])"));
    evaluate("document.querySelector('.recent-chats button').click();");
    chat().wait_for("document.querySelector('[name=\"route-address\"]')?.value === "
                    "'15551234567@s.whatsapp.net'");
    click(".route-wizard", "Continue");
    wait_for_heading("Choose who can use it");

    click(".route-wizard", "Your own WhatsApp contact");
    chat().wait_for("window.__forms.text('.route-wizard').includes('Only messages sent to your "
                    "own WhatsApp contact can reach the agent through this route.')");
    click(".route-wizard", "Continue");
    chat().wait_for("document.querySelector('[name=\"route-name\"]')?.value === "
                    "'WhatsApp 15551234567@s.whatsapp.net'");
    click(".route-wizard", "Create route");
    chat().wait_for("window.__forms.text('.remote-routes__uses') === 'Uses Phone'");

    EXPECT_EQ(chat().sql("SELECT address FROM channel_presets"),
              Json::parse(R"([{"address":"wa:15551234567@s.whatsapp.net"}])"));
    EXPECT_EQ(chat().sql("SELECT sender_group_id FROM channel_preset_sender_groups"),
              Json::parse(R"([{"sender_group_id":"anyone"}])"));
}

// A phone linked in the wizard stays when the wizard closes without a route, also across a
// restart: it is listed among the unused connections, ready for a later route.
TEST_F(WhatsAppRoute, APhoneLinkedInTheWizardStaysWhenNoRouteIsSaved) {
    link_a_phone_in_the_wizard();
    click(".route-wizard", "Cancel");
    chat().wait_for("document.querySelector('.route-wizard') === null");
    const auto live = invoke("list_channels");
    ASSERT_TRUE(live.ok) << live.value;
    ASSERT_EQ(live.value.size(), 1U) << live.value;
    EXPECT_EQ(live.value[0].at("connected"), true) << live.value;
    chat().wait_for("window.__forms.text('.remote-routes__connection')?.includes('Phone')");

    restart();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    click(".main-header", "Settings");
    chat().wait_for("window.__forms.text('.remote-routes').includes('Unused connections')");
    const Json rows = evaluate("return [...document.querySelectorAll('.remote-routes__connection')]"
                               ".map((row) => row.innerText);");
    ASSERT_EQ(rows.size(), 1U) << rows;
    EXPECT_NE(rows[0].get<std::string>().find("Phone"), std::string::npos) << rows;
    EXPECT_EQ(chat().sql("SELECT name, platform FROM channels"),
              Json::parse(R"([{"name":"Phone","platform":"whatsapp"}])"));
}

} // namespace
} // namespace tarn::e2e
