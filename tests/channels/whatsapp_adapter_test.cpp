// A WhatsApp channel through the real command table and channel bridge, on the scripted
// linked-device client: pairing by QR code, own-chat messages reaching the bound agent, answers
// going back without their echo coming in again, connection changes in the channel status, a
// restored session after a restart, and the failures of each step.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "channels/bridge/bridge.hpp"
#include "channels/whatsapp_backend/session_key.hpp"
#include "database/app_db.hpp"
#include "fakes/fake_whatsapp.hpp"
#include "product/identity.hpp"
#include "support/channels_harness.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_service.hpp"
#include "support/sync_test_db.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"
#include "whatsapp_stored_session.hpp"

namespace tarn::channels::whatsapp {
namespace {

namespace wa = platform::whatsapp;
using namespace std::chrono_literals;
using ::tarn::testing::ChannelsHarness;
using ::tarn::testing::FakeWhatsAppClient;
using ::tarn::testing::FakeWhatsAppLibrary;

constexpr const char* kOwnChat = "wa:15551234567@s.whatsapp.net";
const Json kConnect = {{"id", "wa-main"}, {"name", "Phone"}, {"platform", "whatsapp"}};

wa::Jid jid(const std::string& text) {
    return *wa::parse_jid(text);
}

using tarn::testing::eventually;

const wa::Jid kPhone = jid("15551234567:5@s.whatsapp.net");
const wa::Jid kLid = jid("98765432101234:5@lid");

Json status(bool connected, std::optional<std::string> error = std::nullopt) {
    return Json{{"id", "wa-main"},
                {"name", "Phone"},
                {"platform", "whatsapp"},
                {"connected", connected},
                {"bot_name", connected ? Json("WhatsApp") : Json(nullptr)},
                {"error", error ? Json(*error) : Json(nullptr)}};
}

// The channel's session store keeps its key in the private Secret Service.
using WhatsAppChannel = ::tarn::testing::SecretServiceTest;

// A harness whose app builds WhatsApp clients with the fake library.
struct WhatsAppApp {
    explicit WhatsAppApp(
        std::unique_ptr<ChannelsHarness> made = std::make_unique<ChannelsHarness>())
        : harness(std::move(made)) {
        harness->app().manage<wa::ClientLibrary>(library);
    }

    // Connects and waits for the client the run task builds.
    std::shared_ptr<FakeWhatsAppClient> connect(Json arguments = kConnect) {
        const std::size_t before = library->built();
        EXPECT_EQ(harness->ok("connect_channel", arguments), status(false));
        auto client = library->wait_for_client(before, 10s);
        EXPECT_TRUE(client);
        return client;
    }

    // Clear the recorder before the step whose status this waits for.
    bool saw_status(const Json& expected) {
        return harness->recorder().wait_for(
            "tarn:channel-status", [&](const Json& payload) { return payload == expected; }, 10s);
    }

    std::vector<Json> prompts() const { return harness->recorder().payloads("tarn:bot-prompt"); }

    std::shared_ptr<FakeWhatsAppLibrary> library = std::make_shared<FakeWhatsAppLibrary>();
    std::unique_ptr<ChannelsHarness> harness;
};

TEST_F(WhatsAppChannel, PairsByQrCodeAndAnswersTheOwnChatWithoutHearingItsEcho) {
    WhatsAppApp app;
    auto client = app.connect();
    ASSERT_TRUE(client);
    EXPECT_TRUE(eventually([&] { return client->running(); }));

    // Each event is a job of its own: the second code is shown once the first has arrived.
    client->show_qr("2@first,qr");
    ASSERT_TRUE(app.harness->recorder().wait_for("tarn:whatsapp-qr", 1, 10s));
    client->show_qr("2@second,\"qr\"");
    ASSERT_TRUE(app.harness->recorder().wait_for("tarn:whatsapp-qr", 2, 10s));
    const auto codes = app.harness->recorder().payloads("tarn:whatsapp-qr");
    EXPECT_EQ(codes[0].dump(), R"({"channel_id":"wa-main","code":"2@first,qr"})");
    EXPECT_EQ(codes[1].dump(), R"({"channel_id":"wa-main","code":"2@second,\"qr\""})");

    ASSERT_TRUE(client->pair(kPhone, kLid));
    ASSERT_TRUE(app.saw_status(status(true)));
    EXPECT_EQ(app.harness->ok("list_channels"), Json::array({status(true)}));

    const std::string bot = app.harness->create_host_bot();
    app.harness->bind(bot,
                      {{"channelId", "wa-main"}, {"platform", "whatsapp"}, {"chatId", kOwnChat}});

    // Other chats, groups and media never reach the agent.
    client->receive_text("15550000000@s.whatsapp.net", "15550000000@s.whatsapp.net", "hi", false);
    client->receive_text("120363041234567890@g.us", "15550000000@s.whatsapp.net", "all", false);
    wa::ChatMessage photo;
    photo.content.media_caption = "a photo";
    photo.chat = jid("15551234567@s.whatsapp.net");
    photo.sender = kPhone;
    photo.from_me = true;
    photo.id = "3EBphoto";
    client->receive(photo);
    wa::ChatMessage wrapped;
    auto inner = std::make_shared<wa::MessageContent>();
    inner->extended_text = "What is on today?";
    wrapped.content.wrapped = inner;
    wrapped.chat = jid("15551234567@s.whatsapp.net");
    wrapped.sender = kPhone;
    wrapped.from_me = true;
    wrapped.id = "3EBown";
    client->receive(wrapped);
    ASSERT_TRUE(app.harness->recorder().wait_for("tarn:bot-prompt", 1, 10s));
    const Json prompt = app.prompts()[0];
    EXPECT_EQ(prompt["bot_id"], bot);
    EXPECT_EQ(prompt["prompt"], "What is on today?");
    EXPECT_EQ(prompt["chat_id"], kOwnChat);
    EXPECT_EQ(prompt["sender"], "15551234567:5@s.whatsapp.net");
    EXPECT_EQ(prompt["sender_name"], "15551234567:5@s.whatsapp.net");

    // The answer goes to the own phone number; its echo comes back from the own account.
    client->echo_sends(true);
    app.harness->start_outbox_processor();
    app.harness->ok("send_channel_message",
                    {{"channelId", "wa-main"}, {"chatId", kOwnChat}, {"text", "Two meetings."}});
    ASSERT_TRUE(client->wait_for_sends(1, 10s));
    EXPECT_EQ(wa::to_string(client->sends()[0].to), "15551234567@s.whatsapp.net");
    EXPECT_EQ(client->sends()[0].text, "Two meetings.");
    auto database = app.harness->connect();
    ASSERT_TRUE(eventually([&] {
        return testing::rows(database, "SELECT status FROM outbound_channel_messages") ==
               Json::parse(R"([{"status":"sent"}])");
    }));

    client->receive_text("15551234567@s.whatsapp.net", "15551234567:5@s.whatsapp.net", "Thanks",
                         true, "Ada");
    ASSERT_TRUE(app.harness->recorder().wait_for("tarn:bot-prompt", 2, 10s));
    const auto prompts = app.prompts();
    ASSERT_EQ(prompts.size(), 2U);
    EXPECT_EQ(prompts[1]["prompt"], "Thanks");
    EXPECT_EQ(prompts[1]["sender_name"], "Ada");
    EXPECT_EQ(app.harness->recorder().payloads("tarn:channel-message").size(), 2U);

    app.harness->recorder().clear();
    client->drop_connection();
    ASSERT_TRUE(app.saw_status(status(false)));
    EXPECT_EQ(app.harness->ok("list_channels"), Json::array({status(false)}));
    app.harness->recorder().clear();
    client->reconnect();
    ASSERT_TRUE(app.saw_status(status(true)));
}

TEST_F(WhatsAppChannel, AClientThatGivesUpLeavesItsReasonOnTheChannel) {
    WhatsAppApp app;
    auto client = app.connect();
    ASSERT_TRUE(client);
    client->show_qr("2@first,qr");
    ASSERT_TRUE(app.harness->recorder().wait_for("tarn:whatsapp-qr", 1, 10s));
    const std::string why =
        "The WhatsApp sidecar stopped: Error: Cannot find module '@whiskeysockets/baileys'";
    client->give_up(why);
    ASSERT_TRUE(app.saw_status(status(false, why)));
    EXPECT_EQ(app.harness->ok("list_channels"), Json::array({status(false, why)}));
}

TEST_F(WhatsAppChannel, ALogOutIsReportedUntilTheClientConnectsAgain) {
    WhatsAppApp app;
    auto client = app.connect();
    ASSERT_TRUE(client);
    client->show_pairing_code("ABCD-EFGH");
    ASSERT_TRUE(app.harness->recorder().wait_for("tarn:whatsapp-pairing-code", 1, 10s));
    EXPECT_EQ(app.harness->recorder().payloads("tarn:whatsapp-pairing-code")[0].dump(),
              R"("ABCD-EFGH")");
    ASSERT_TRUE(client->pair(kPhone, kLid));
    ASSERT_TRUE(app.saw_status(status(true)));
    client->log_out();
    ASSERT_TRUE(app.saw_status(status(false, "Logged out - re-pair required")));
    EXPECT_EQ(app.harness->ok("list_channels"),
              Json::array({status(false, "Logged out - re-pair required")}));
    EXPECT_TRUE(client->running());
    // The dead session's keys are gone; its row stays.
    auto database = app.harness->connect();
    auto stored =
        whatsapp_backend::read_stored_session(app.harness->app().runtime(), database, "wa-main");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->state, whatsapp_backend::PersistedBackendState{});
    app.harness->recorder().clear();
    client->reconnect();
    ASSERT_TRUE(app.saw_status(status(true)));
    EXPECT_EQ(app.harness->ok("list_channels"), Json::array({status(true)}));
}

TEST_F(WhatsAppChannel, SendsFailWithTheirReasonAndLeaveNoEchoBehind) {
    WhatsAppApp app;
    auto client = app.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->pair(kPhone, kLid));
    ASSERT_TRUE(app.saw_status(status(true)));
    auto send = [&](std::string chat_id) {
        PartProgress progress;
        return app.harness->run(app.harness->bridge().send_message_to_channel(
            "wa-main", std::move(chat_id), "Done.", progress));
    };
    const struct {
        const char* chat_id;
        std::string error;
    } refused[] = {{"wa:", "Invalid WhatsApp chat JID '': empty address"},
                   {"wa:15551234567", "Invalid WhatsApp chat JID '15551234567': missing '@' in "
                                      "15551234567"}};
    for (const auto& c : refused) {
        auto sent = send(c.chat_id);
        ASSERT_FALSE(sent) << c.chat_id;
        EXPECT_EQ(sent.error().error, c.error);
    }
    EXPECT_TRUE(client->sends().empty());

    client->fail_sends("socket closed");
    auto failed = send(kOwnChat);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error, "WhatsApp send failed: socket closed");
    EXPECT_FALSE(failed.error().transient);
    // Failures of a link that is down for a while are tried again, like Telegram's and Discord's.
    for (const char* transient :
         {"not connected", "no answer from WhatsApp", "the WhatsApp sidecar ended",
          "the WhatsApp sidecar is not running", "Connection Closed"}) {
        client->fail_sends(transient);
        auto again = send(kOwnChat);
        ASSERT_FALSE(again) << transient;
        EXPECT_EQ(again.error().error, std::string("WhatsApp send failed: ") + transient);
        EXPECT_TRUE(again.error().transient) << transient;
    }
    client->fail_sends("socket closed");
    // The user typing the same text into the chat is not taken for an echo.
    client->receive_text("15551234567@s.whatsapp.net", "15551234567:5@s.whatsapp.net", "Done.",
                         true);
    ASSERT_TRUE(app.harness->recorder().wait_for(
        "tarn:channel-message", [](const Json& m) { return m["prompt"] == "Done."; }, 10s));
}

TEST_F(WhatsAppChannel, DisconnectStopsTheClientAndEmptiesTheStatus) {
    WhatsAppApp app;
    auto client = app.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->pair(kPhone, kLid));
    ASSERT_TRUE(app.saw_status(status(true)));
    app.harness->ok("disconnect_channel", {{"id", "wa-main"}});
    EXPECT_TRUE(client->aborted());
    EXPECT_EQ(app.harness->ok("list_channels"), Json::array());
    PartProgress progress;
    auto sent = app.harness->run(
        app.harness->bridge().send_message_to_channel("wa-main", kOwnChat, "late", progress));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().not_connected);
}

TEST_F(WhatsAppChannel, LoggingOutUnlinksTheClientEmptiesItsSessionAndPairsAfreshNextTime) {
    WhatsAppApp app;
    auto client = app.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->pair(kPhone, kLid));
    ASSERT_TRUE(app.saw_status(status(true)));

    app.harness->ok("logout_whatsapp_channel", {{"id", "wa-main"}});
    EXPECT_EQ(client->logouts(), 1U);
    EXPECT_TRUE(client->aborted());
    EXPECT_EQ(app.harness->ok("list_channels"), Json::array());
    auto database = app.harness->connect();
    auto stored =
        whatsapp_backend::read_stored_session(app.harness->app().runtime(), database, "wa-main");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->state, whatsapp_backend::PersistedBackendState{});

    // The same connection pairs again from nothing.
    auto again = app.connect();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->paired());
    again->show_qr("2@fresh,qr");
    ASSERT_TRUE(app.harness->recorder().wait_for(
        "tarn:whatsapp-qr", [](const Json& p) { return p["code"] == "2@fresh,qr"; }, 10s));
}

TEST_F(WhatsAppChannel, DeletingAConnectionDeletesItsSessionRowAndItsKeychainKey) {
    WhatsAppApp app;
    auto& runtime = app.harness->app().runtime();
    auto database = app.harness->connect();
    const auto rows = [&](const char* id) {
        return testing::rows(database, std::string("SELECT channel_id FROM "
                                                   "whatsapp_session_snapshots WHERE channel_id = '") +
                                           id + "'");
    };
    const auto key = [&](const char* id) {
        return app.harness->run(whatsapp_backend::read_session_key(runtime, id)).value();
    };
    // A running connection and one stopped before it is deleted.
    auto client = app.connect();
    ASSERT_TRUE(client && client->pair(kPhone, kLid));
    ASSERT_TRUE(app.saw_status(status(true)));
    const std::size_t before = app.library->built();
    app.harness->ok("connect_channel", {{"id", "wa-other"}, {"name", "Phone"}, {"platform", "whatsapp"}});
    auto other = app.library->wait_for_client(before, 10s);
    ASSERT_TRUE(other && other->pair(kPhone, kLid));
    app.harness->ok("disconnect_channel", {{"id", "wa-other"}});
    for (const char* id : {"wa-main", "wa-other"}) {
        ASSERT_EQ(rows(id).size(), 1U) << id;
        ASSERT_TRUE(key(id)) << id;
        app.harness->ok("logout_whatsapp_channel", {{"id", id}, {"forget", true}});
        EXPECT_EQ(rows(id), Json::array()) << id;
        EXPECT_EQ(key(id), std::nullopt) << id;
    }
    EXPECT_EQ(client->logouts(), 1U);
}

TEST_F(WhatsAppChannel, LoggingOutAStoppedChannelClearsItsStoredSessionOrSaysWhyItCannot) {
    WhatsAppApp app;
    for (const char* id : {"wa-main", "wa-other"}) {
        const std::size_t before = app.library->built();
        app.harness->ok("connect_channel",
                        {{"id", id}, {"name", "Phone"}, {"platform", "whatsapp"}});
        auto client = app.library->wait_for_client(before, 10s);
        ASSERT_TRUE(client && client->pair(kPhone, kLid));
        app.harness->ok("disconnect_channel", {{"id", id}});
    }
    auto database = app.harness->connect();
    auto& runtime = app.harness->app().runtime();
    const auto raw = [&](const char* id) {
        return testing::rows(database,
                             std::string("SELECT hex(snapshot_blob) AS b FROM "
                                         "whatsapp_session_snapshots WHERE channel_id = '") +
                                 id + "'");
    };
    const auto holds_device = [&](const char* id) {
        auto stored = whatsapp_backend::read_stored_session(runtime, database, id);
        return stored && *stored && (*stored)->state.device.has_value();
    };

    // Its key gone from the keychain, the session cannot be read: nothing is changed.
    const Json before = raw("wa-main");
    ASSERT_TRUE(app.harness->run(whatsapp_backend::delete_session_key(runtime, "wa-main")));
    EXPECT_EQ(app.harness->error("logout_whatsapp_channel", {{"id", "wa-main"}}),
              "WhatsApp session store error: serialization error: the session key is missing "
              "from the keychain");
    EXPECT_EQ(raw("wa-main"), before);
    EXPECT_TRUE(holds_device("wa-other"));

    app.harness->ok("logout_whatsapp_channel", {{"id", "wa-other"}});
    EXPECT_EQ(raw("wa-other").size(), 1U);
    EXPECT_FALSE(holds_device("wa-other"));
    EXPECT_EQ(app.library->built(), 2U);
    // A connection that never paired has nothing to clear.
    app.harness->ok("logout_whatsapp_channel", {{"id", "wa-new"}});
    EXPECT_EQ(raw("wa-new"), Json::array());
}

TEST_F(WhatsAppChannel, AChannelThatCannotStartSaysWhyInItsStatus) {
    {
        WhatsAppApp app;
        app.library->fail_builds("no transport");
        app.harness->ok("connect_channel", kConnect);
        ASSERT_TRUE(app.saw_status(status(false, "Build error: no transport")));
        EXPECT_EQ(app.harness->ok("list_channels"),
                  Json::array({status(false, "Build error: no transport")}));
    }
    {
        // Without a library of the test's own the channel runs the Node sidecar.
        ChannelsHarness harness;
        const testing::ScopedEnv no_node{{"PATH", "/nonexistent"}};
        harness.ok("connect_channel", kConnect);
        const std::string missing = "Build error: WhatsApp needs Node.js 20 or newer: node could "
                                    "not be started (";
        ASSERT_TRUE(harness.recorder().wait_for(
            "tarn:channel-status",
            [&](const Json& s) {
                return s["connected"] == false && s["error"].is_string() &&
                       s["error"].get<std::string>().starts_with(missing);
            },
            10s));
    }
    {
        WhatsAppApp app;
        auto database = app.harness->connect();
        testing::exec(database, "CREATE TABLE whatsapp_session_snapshots (channel_id TEXT PRIMARY "
                                "KEY, snapshot_blob BLOB NOT NULL, updated_at TEXT);"
                                "INSERT INTO whatsapp_session_snapshots VALUES ('wa-main', "
                                "x'0100', 'then')");
        ASSERT_TRUE(app.harness->run(
            whatsapp_backend::delete_session_key(app.harness->app().runtime(), "wa-main")));
        const std::string refused =
            app.harness->error("connect_channel", {{"id", "wa-main"},
                                                   {"name", "Phone"},
                                                   {"platform", "whatsapp"},
                                                   {"allowPairing", false}});
        EXPECT_EQ(refused, "WhatsApp session store error: serialization error: the session key is "
                           "missing from the keychain");
        app.harness->ok("connect_channel", kConnect);
        ASSERT_TRUE(app.harness->recorder().wait_for(
            "tarn:channel-status",
            [](const Json& s) {
                return s["error"].is_string() &&
                       s["error"].get<std::string>().starts_with(
                           "WhatsApp session store error: serialization error: the session key "
                           "is missing");
            },
            10s));
        EXPECT_EQ(app.library->built(), 0U);
        EXPECT_EQ(testing::rows(database, "SELECT hex(snapshot_blob) AS b FROM "
                                          "whatsapp_session_snapshots"),
                  Json::parse(R"([{"b":"0100"}])"));
    }
}

TEST_F(WhatsAppChannel, APairedSessionComesBackAfterARestartWithoutPairing) {
    testing::TempDir home;
    const testing::ScopedEnv folders(
        testing::ScopedEnv::Changes{{"XDG_DATA_HOME", (home.path() / "data").string()},
                                    {"XDG_CONFIG_HOME", (home.path() / "config").string()}});
    const Json reconnect = {
        {"id", "wa-main"}, {"name", "Phone"}, {"platform", "whatsapp"}, {"allowPairing", false}};
    {
        WhatsAppApp first(std::make_unique<ChannelsHarness>(std::string(product::kIdentifier)));
        auto prepared = database::app_db_prepare(first.harness->database(), false,
                                                 sync::capture::rebuild_sync_capture);
        ASSERT_TRUE(prepared) << prepared.error();
        // Not paired yet: a reconnect builds nothing.
        EXPECT_EQ(first.harness->ok("connect_channel", reconnect), status(false));
        EXPECT_EQ(first.harness->ok("list_channels"), Json::array());
        EXPECT_EQ(first.library->built(), 0U);
        auto client = first.connect();
        ASSERT_TRUE(client);
        client->show_qr("2@qr");
        ASSERT_TRUE(client->pair(kPhone, kLid));
        ASSERT_TRUE(first.saw_status(status(true)));
        client->receive_text("15550000000@s.whatsapp.net", "15550000000@s.whatsapp.net",
                             "remember me", false);
    }
    WhatsAppApp second(std::make_unique<ChannelsHarness>(std::string(product::kIdentifier)));
    auto client = second.connect(reconnect);
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->paired());
    ASSERT_TRUE(second.saw_status(status(true)));
    EXPECT_TRUE(second.harness->recorder().payloads("tarn:whatsapp-qr").empty());
    EXPECT_EQ(client->device_snapshot().phone_number, kPhone);

    auto database = second.harness->connect();
    auto opened =
        whatsapp_backend::read_stored_session(second.harness->app().runtime(), database, "wa-main");
    ASSERT_TRUE(opened) << wa::describe(opened.error());
    ASSERT_TRUE(*opened);
    const auto& stored = *opened;
    EXPECT_EQ(stored->state.prekeys.size(), 3U);
    EXPECT_EQ(stored->state.sessions.count("15550000000@s.whatsapp.net"), 1U);
    EXPECT_TRUE(stored->state.latest_sync_key_id);
    EXPECT_EQ(stored->state.app_state_versions.at("regular").version, 1U);

    PartProgress progress;
    ASSERT_TRUE(second.harness->run(second.harness->bridge().send_message_to_channel(
        "wa-main", "wa:98765432101234@lid", "Back again.", progress)));
    ASSERT_EQ(client->sends().size(), 1U);
    EXPECT_EQ(wa::to_string(client->sends()[0].to), "15551234567@s.whatsapp.net");
}

} // namespace
} // namespace tarn::channels::whatsapp
