// A WhatsApp pairing started by an outside agent tool through the local MCP server shows its QR
// code in the window, as one started on the screen does, and deleting the connection logs it out.
// The sidecar runs for real; only its socket is scripted, since WhatsApp is not reachable here.
#include <unistd.h>

#include <filesystem>

#include "chat_app_test.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

// The Node scripts run from the source tree named at compile time, so the test needs that tree as
// well as the built program.
const std::filesystem::path kSource(TARN_SOURCE_DIR);

class WhatsAppPairing : public ChatAppTest {
protected:
    // An outside tool starts pairing "Tool phone"; answers what the tool was told.
    Json start_tool_pairing() {
        // The address and the authorization header are asked of the running app, so the client
        // reaches this app's server and no other.
        const auto info = invoke("mcp_get_local_server_info");
        EXPECT_TRUE(info.ok) << info.value;
        auto client = testing::ChildProcess::spawn({
            .argv = {"node", (kSource / "tests/mcp/sdk_client/whatsapp.mjs").string(),
                     info.value.at("url"), info.value.at("authorization_header"), "Tool phone"},
            .environment = testing::current_environment(),
            .log_file = std::nullopt,
            .captured_output = STDOUT_FILENO,
        });
        EXPECT_TRUE(client) << client.error();
        // An ASSERT can't be used in a function that returns a value. Failures are recorded with
        // EXPECT and the answer becomes null, which the tests catch with `is_object()`.
        if (!client) {
            return nullptr;
        }
        // The script answers with one line of JSON on its captured standard output; the wait for
        // it ends after 60 seconds.
        const auto line = client->read_line(std::chrono::seconds(60));
        EXPECT_TRUE(line) << line.error();
        return line ? Json::parse(*line) : Json(nullptr);
    }

    // NODE_OPTIONS makes a Node process that inherits it load the preload script before its own
    // code. As a member of the fixture it is set before SetUp runs and lasts until the fixture is
    // destroyed.
    testing::ScopedEnv scripted_socket_{
        {"NODE_OPTIONS",
         "--require " +
             (kSource / "tests/channels/whatsapp_sidecar/scripted_socket_preload.js").string()}};
};

TEST_F(WhatsAppPairing, APairingStartedByAnOutsideToolShowsItsQrCodeInTheSettings) {
    evaluate(kFormHelpers);
    click(".main-header", "Settings");
    chat().wait_for("document.querySelector('.remote-routes') !== null");

    const Json answer = start_tool_pairing();
    // Stops here on a null answer, since `at` below would throw on it.
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer.at("content").at(0).at("text"),
              "WhatsApp pairing started. A QR code event will be emitted \u2014 scan it with your "
              "phone.");

    chat().wait_for("document.querySelector('.remote-routes svg.whatsapp-qr')"
                    "?.getAttribute('aria-label') === 'WhatsApp pairing QR code'");
    // Goes from the QR code up to its list item, so that the name and the status texts are read
    // from the same row as the code.
    const Json shown = evaluate(
        "const row = document.querySelector('.remote-routes svg.whatsapp-qr').closest('li');"
        "return {text: row.innerText, width: row.querySelector('svg').getAttribute('width')};");
    EXPECT_EQ(shown.at("width"), "180");
    const std::string text = shown.at("text").get<std::string>();
    EXPECT_NE(text.find("Tool phone"), std::string::npos) << text;
    EXPECT_NE(text.find("Waiting for QR scan."), std::string::npos) << text;
    EXPECT_NE(text.find("Waiting for QR..."), std::string::npos) << text;
}

TEST_F(WhatsAppPairing, DeletingAPairingConnectionLogsItsDeviceOutAndRemovesIt) {
    evaluate(kFormHelpers);
    click(".main-header", "Settings");
    chat().wait_for("document.querySelector('.remote-routes') !== null");
    ASSERT_TRUE(start_tool_pairing().is_object());
    // The QR code on screen shows that the pairing is still waiting for a scan when the connection
    // is deleted.
    chat().wait_for("document.querySelector('.remote-routes svg.whatsapp-qr') !== null");

    // The first press only asks: the row then shows what will happen, and "Delete connection"
    // carries it out.
    click(".remote-routes__connection", "Delete");
    EXPECT_EQ(evaluate("return document.querySelector('.remote-routes__connection').innerText"
                       ".includes('Tool phone will be disconnected and removed.');"),
              true);
    click(".remote-routes__connection", "Delete connection");
    chat().wait_for("document.querySelector('.remote-routes__connection') === null");
    // A missing element comes back as JSON null, so this holds when no error is shown.
    EXPECT_EQ(evaluate("return document.querySelector('.remote-routes__error');"), nullptr);
    // The row could vanish from the page alone, so the backend is asked too: its list of channels
    // must be empty.
    const auto live = invoke("list_channels");
    ASSERT_TRUE(live.ok) << live.value;
    EXPECT_EQ(live.value, Json::array());
}

} // namespace
} // namespace tarn::e2e
