#include <gtest/gtest.h>

#include <future>
#include <string>

#include "fakes/fake_telegram.hpp"
#include "mcp/mcp_fixture.hpp"
#include "support/scoped_env.hpp"

namespace tarn::mcp::tools {
namespace {

using namespace std::chrono_literals;

// The channel tools on the real channel bridge and outbox, Telegram being the loopback Bot API.
class ChannelTools : public mcp::testing::McpToolTest {
protected:
    ChannelTools() { fake_.set_poll_hold_limit(200ms); }

    std::string text_of(const std::string& tool, const Json& arguments = Json::object()) {
        return result_text(call_tool(tool, arguments));
    }

    tarn::testing::FakeTelegramBotApi fake_;
    tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
};

TEST_F(ChannelTools, ConnectListInspectTypeAndDisconnectATelegramChannel) {
    EXPECT_EQ(text_of("list_channels"), "[]");
    EXPECT_EQ(text_of("connect_telegram", {{"token", fake_.token()}, {"trigger_word", "hey"}}),
              "Telegram connected as @fake_bot");
    const std::string status = "{\n  \"id\": \"telegram-default\",\n  \"name\": \"Telegram\",\n"
                               "  \"platform\": \"telegram\",\n  \"connected\": true,\n"
                               "  \"bot_name\": \"fake_bot\",\n  \"error\": null\n}";
    EXPECT_EQ(text_of("get_channel_status", {{"id", ""}, {"channel_id", "telegram-default"}}),
              status);
    EXPECT_EQ(
        text_of("list_channels"), "[\n  " + [&] {
            std::string indented;
            for (const char c : status) {
                indented += c;
                if (c == '\n') {
                    indented += "  ";
                }
            }
            return indented;
        }() + "\n]");
    EXPECT_EQ(text_of("get_channel_status"), text_of("list_channels"));
    EXPECT_EQ(text_of("get_channel_status", {{"id", " telegram-default"}}),
              "Failed to get status: No channel with id:  telegram-default");

    EXPECT_EQ(
        text_of("send_channel_typing", {{"channel_id", "telegram-default"}, {"chat_id", "tg:99"}}),
        "Typing indicator sent");
    ASSERT_TRUE(fake_.wait_for_calls("sendChatAction", 1, 5s));
    EXPECT_EQ(fake_.calls("sendChatAction")[0].body,
              (Json{{"chat_id", "99"}, {"action", "typing"}}));
    EXPECT_EQ(text_of("send_channel_typing", {{"channel_id", "elsewhere"}, {"chat_id", "1"}}),
              "Failed to send typing indicator: No connected channel with id elsewhere");

    EXPECT_EQ(text_of("disconnect_channel", {{"channel_id", "telegram-default"}}),
              "Channel telegram-default disconnected");
    EXPECT_EQ(text_of("disconnect_channel", {{"id", "telegram-default"}}),
              "Failed to disconnect: No channel with id: telegram-default");
    EXPECT_EQ(text_of("list_channels"), "[]");
}

TEST_F(ChannelTools, ConnectFailuresComeBackBehindTheToolsPrefix) {
    struct Case {
        const char* tool;
        Json arguments;
        const char* text;
    };
    const Case cases[] = {
        {"connect_telegram", {{"token", "9999:revoked"}}, "Failed to connect Telegram: "},
        {"connect_telegram",
         {{"token", "4242:x/../../other"}},
         "Failed to connect Telegram: Telegram bot tokens hold only letters, digits, ':', '_' and "
         "'-'"},
        {"connect_telegram",
         {{"token", "4242:fake-bot-token"}, {"name", "Team\u0007"}},
         "Failed to connect Telegram: the channel id and name must not contain control "
         "characters"},
        {"connect_discord",
         {{"token", "abc"}, {"id", "d\u0085"}},
         "Failed to connect Discord: the channel id and name must not contain control "
         "characters"},
        {"connect_whatsapp",
         {{"name", "Phone\u0007"}},
         "Failed to start WhatsApp: the channel id and name must not contain control "
         "characters"},
    };
    for (const auto& c : cases) {
        const Json result = call_tool(c.tool, c.arguments);
        EXPECT_TRUE(is_error(result)) << c.arguments.dump();
        EXPECT_TRUE(result_text(result).starts_with(c.text))
            << c.arguments.dump() << " -> " << result_text(result);
    }
    EXPECT_EQ(text_of("list_channels"), "[]");
    // The revoked token reached the fake; the refused one never left the program.
    for (const auto& call : fake_.calls()) {
        EXPECT_NE(call.token.find("9999"), std::string::npos) << call.token;
    }
}

TEST_F(ChannelTools, AMessageIsQueuedTrimmedAndDeliveredToTheChat) {
    EXPECT_EQ(text_of("send_channel_message",
                      {{"channel_id", " tg-main "}, {"chat_id", " tg:42 "}, {"text", " Hello\n"}}),
              "Message queued");
    const Json rows = query("SELECT id, message_id, bot_id, channel_id, chat_id, content, kind, "
                            "status FROM outbound_channel_messages");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], rows[0]["message_id"]);
    EXPECT_EQ(rows[0]["bot_id"], "__channel_system__");
    EXPECT_EQ(rows[0]["channel_id"], "tg-main");
    EXPECT_EQ(rows[0]["chat_id"], "tg:42");
    EXPECT_EQ(rows[0]["content"], "Hello");
    EXPECT_EQ(rows[0]["status"], "pending");
    EXPECT_EQ(context().sync_runtime->active_writers(), 0u);

    ASSERT_EQ(text_of("connect_telegram", {{"token", fake_.token()}, {"id", "tg-main"}}),
              "Telegram connected as @fake_bot");
    start_outbox_processor();
    ASSERT_TRUE(fake_.wait_for_calls("sendMessage", 1, 10s));
    EXPECT_EQ(fake_.calls("sendMessage")[0].body["chat_id"], "42");
    EXPECT_EQ(fake_.sent_texts(), std::vector<std::string>{"Hello"});
}

TEST_F(ChannelTools, AMessageWaitsForAWritePauseToEnd) {
    auto& runtime = harness().app().runtime();
    runtime.block_on(context().sync_runtime->set_write_pause(true));
    auto sending = std::async(std::launch::async, [&] {
        return call_tool("send_channel_message",
                         {{"channel_id", "tg-main"}, {"chat_id", "tg:42"}, {"text", "later"}});
    });
    EXPECT_EQ(sending.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(query("SELECT id FROM outbound_channel_messages").size(), 0u);
    runtime.block_on(context().sync_runtime->set_write_pause(false));
    ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result_text(sending.get()), "Message queued");
    EXPECT_EQ(query("SELECT content FROM outbound_channel_messages"),
              Json::parse(R"([{"content":"later"}])"));
}

TEST_F(ChannelTools, BadMessagesAreRefusedWithoutQueuingAnything) {
    const std::string huge(64 * 1024 + 1, 'x');
    struct Case {
        Json arguments;
        const char* text;
    };
    const Case cases[] = {
        {{{"channel_id", "c"}, {"chat_id", "1"}, {"text", "  "}},
         "Failed to queue message: text is required"},
        {{{"channel_id", "  "}, {"chat_id", "1"}, {"text", "hi"}},
         "Failed to queue message: channel_id, chat_id, and kind are required"},
        {{{"channel_id", "c"}, {"chat_id", "1"}, {"text", ""}},
         "channel_id, chat_id, and text are required"},
        {{{"channel_id", "c"}, {"chat_id", std::string("1\0x", 3)}, {"text", "hi"}},
         "Failed to queue message: channel_id and chat_id must not contain control characters"},
        {{{"channel_id", "c"}, {"chat_id", "1"}, {"text", "ring \u0007 bell"}},
         "Failed to queue message: text must not contain control characters other than line "
         "breaks and tabs"},
        {{{"channel_id", "c"}, {"chat_id", "1"}, {"text", huge}},
         "Failed to queue message: text is longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        const Json result = call_tool("send_channel_message", c.arguments);
        EXPECT_TRUE(is_error(result));
        EXPECT_EQ(result_text(result), c.text);
    }
    EXPECT_EQ(query("SELECT id FROM outbound_channel_messages").size(), 0u);
    EXPECT_EQ(context().sync_runtime->active_writers(), 0u);
    EXPECT_EQ(
        text_of("send_channel_message",
                {{"channel_id", "c"}, {"chat_id", "1"}, {"text", std::string(64 * 1024, 'y')}}),
        "Message queued");
}

} // namespace
} // namespace tarn::mcp::tools
