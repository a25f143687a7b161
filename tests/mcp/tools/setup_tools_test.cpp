/*
 * Checks the one-call channel set-up, from the helpers that shape its ids to whole runs against a
 * fake Telegram server. A successful run connects the channel, makes a sender group if usable
 * sender ids were given, creates the agent and binds it to the chat; a failed run must undo what
 * it had done. SetupTools supplies the usual arguments, and the tests read channels, agents,
 * groups and events back to see the outcome.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_telegram.hpp"
#include "mcp/mcp_fixture.hpp"
#include "mcp/tools/bound_bot.hpp"
#include "mcp/tools/setup_tools.hpp"
#include "support/scoped_env.hpp"

namespace tarn::mcp::tools {
namespace {

using namespace std::chrono_literals;

TEST(SetupHelpers, GroupIdFragmentsAndPrefixedChatIds) {
    // Letters are lowercased, each run of other characters becomes one hyphen, and hyphens at the
    // ends go. So the space and # in Team #1 give team-1, the accented letters vanish and leave t,
    // and a text with nothing left becomes group.
    const std::pair<std::string, std::string> fragments[] = {
        {"Telegram", "telegram"}, {" Team #1 ", "team-1"}, {"a--B", "a-b"}, {"\u00C9t\u00E9", "t"},
        {"-100123", "100123"},    {"!?", "group"},         {"", "group"},
    };
    for (const auto& [text, fragment] : fragments) {
        EXPECT_EQ(normalize_group_id_fragment(text), fragment) << text;
    }
    // The prefix is not added twice, but it is matched by case: Discord: is not taken for discord:
    // and gets the prefix in front.
    EXPECT_EQ(prefixed_chat_id("123", "discord:"), "discord:123");
    EXPECT_EQ(prefixed_chat_id("discord:123", "discord:"), "discord:123");
    EXPECT_EQ(prefixed_chat_id("Discord:123", "discord:"), "discord:Discord:123");
    EXPECT_EQ(prefixed_chat_id("", "tg:"), "tg:");
    // The platform is trimmed and lowercased, the ids are trimmed, and blank or repeated senders
    // go, so four entries give two identities. A blank second argument gives none at all.
    const auto identities = scope_sender_identities(" Telegram ", " 42 ", {" 7 ", "", "7", "8"});
    EXPECT_EQ(identities, (std::vector<std::string>{"telegram:42:7", "telegram:42:8"}));
    EXPECT_TRUE(scope_sender_identities("telegram", " ", {"7"}).empty());
}

// One-shot set-up against the loopback Telegram Bot API and the real bot manager.
class SetupTools : public mcp::testing::McpToolTest {
protected:
    SetupTools() { fake_.set_poll_hold_limit(200ms); }

    // update overwrites a default of the same name, so a test can swap the chat or workspace as
    // well as add arguments.
    Json telegram_setup(Json extra) {
        Json arguments = {{"bot_token", fake_.token()},
                          {"chat_id", "-100123"},
                          {"workspace_path", workspace_.string()}};
        arguments.update(extra);
        return call_tool("setup_telegram_channel", arguments);
    }

    // Nothing of a set-up is left: no channel, agent or custom sender group.
    void expect_nothing_left() {
        EXPECT_EQ(result_text(call_tool("list_channels")), "[]");
        EXPECT_EQ(result_text(call_tool("list_bots")), "[]");
        const Json groups = Json::parse(result_text(call_tool("get_sender_groups")));
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].at("id"), "anyone");
    }

    // The order of these members matters: endpoint_ needs the address of a fake that already
    // exists, and since members are destroyed in reverse, the fake outlives endpoint_.
    tarn::testing::FakeTelegramBotApi fake_;
    tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
    std::filesystem::path workspace_ = harness().data_dir() / "project";
};

TEST_F(SetupTools, TelegramSetUpConnectsCreatesTheGroupAndBindsTheAgent) {
    // Blank, repeated and non-string entries are dropped, so four sender ids come down to the
    // single 7.
    const Json result = telegram_setup({{"sender_ids", {" 7 ", "7", "", 8}}, {"id", "tg-team"}});
    ASSERT_FALSE(is_error(result)) << result_text(result);
    const std::string text = result_text(result);

    const Json agents = Json::parse(result_text(call_tool("list_bots")));
    ASSERT_EQ(agents.size(), 1u);
    const std::string id = agents[0].at("id");
    const Json groups = Json::parse(result_text(call_tool("get_sender_groups")));
    ASSERT_EQ(groups.size(), 2u);
    const Json& group = groups[1];
    const std::string group_id = group.at("id");
    // The id joins the platform, the chat's fragment 100123 without its minus, and an ending of
    // eight characters. The group's name keeps the minus.
    EXPECT_TRUE(group_id.starts_with("telegram-100123-")) << group_id;
    EXPECT_EQ(group_id.size(), std::string("telegram-100123-").size() + 8);
    EXPECT_EQ(group.at("name"), "Telegram -100123");
    EXPECT_EQ(group.at("sender_identities"), Json({"telegram:tg-team:7"}));
    EXPECT_EQ(payloads("mcp-server:set-sender-groups").size(), 1u);

    EXPECT_EQ(text,
              "1. Telegram connected as @fake_bot\n"
              "2. Agent created (" +
                  id +
                  "), bound to tg:-100123, runtime: host\n"
                  "3. Created sender group \"Telegram -100123\" with 1 sender identity(s)\n"
                  "\n"
                  "Setup complete! The agent will respond to messages in Telegram chat -100123 "
                  "for workspace " +
                  workspace_.string() + ".");
    EXPECT_EQ(agents[0].at("channel_binding"), (Json{{"channel_id", "tg-team"},
                                                     {"chat_id", "tg:-100123"},
                                                     {"platform", "telegram"},
                                                     {"sender_group_ids", {group_id}},
                                                     {"trigger_word", nullptr}}));
    EXPECT_EQ(agents[0].at("workspace_path"), workspace_.string());

    // A message from an admitted sender in that chat reaches the agent through the interface.
    fake_.push_message(-100123, tarn::testing::TelegramSender{7, "Ada", "ada"}, "status?");
    // Delivery is asynchronous, so this waits up to 200 times 20 ms, or 4 seconds, and stops at
    // the first prompt. The message fits the binding by its chat, -100123, and its sender, 7.
    for (int i = 0; i < 200 && payloads("tarn:bot-prompt").empty(); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    const auto prompts = payloads("tarn:bot-prompt");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].at("bot_id"), id);
    EXPECT_EQ(prompts[0].at("prompt"), "status?");
}

TEST_F(SetupTools, WithoutSenderIdsAnyoneMayWriteAndNoGroupIsMade) {
    // The blank entry and the number 3 are both discarded, which amounts to sending no ids. With
    // no id argument the channel is called telegram-default.
    const Json result = telegram_setup({{"sender_ids", {" ", 3}}, {"runtime_id", "host"}});
    ASSERT_FALSE(is_error(result)) << result_text(result);
    EXPECT_NE(result_text(result).find("\n3. Access group: Anyone\n"), std::string::npos);
    EXPECT_TRUE(payloads("mcp-server:set-sender-groups").empty());
    const Json agents = Json::parse(result_text(call_tool("list_bots")));
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].at("channel_binding").at("sender_group_ids"), Json({"anyone"}));
    EXPECT_EQ(agents[0].at("channel_binding").at("channel_id"), "telegram-default");
}

TEST_F(SetupTools, AFailedSetUpLeavesNoChannelAgentOrGroup) {
    // The agent cannot be made: its workspace is not an absolute path.
    const Json step_two =
        telegram_setup({{"workspace_path", "relative/project"}, {"sender_ids", {"7"}}});
    EXPECT_TRUE(is_error(step_two));
    EXPECT_TRUE(result_text(step_two).starts_with(
        "Failed at step 2 (create agent): Failed to create workspace directory: "))
        << result_text(step_two);
    expect_nothing_left();
    // The group went again, and the interface was told both times.
    const auto announced = payloads("mcp-server:set-sender-groups");
    // The set-up summary lists the group as step 3, yet two events after a failure at step 2 show
    // that it is made before the agent and then taken back.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[1].at("groups").size(), 1u);

    // The connect fails half way: the Bot API refuses the token.
    fake_.fail_next("getMe", tarn::testing::TelegramFault::Unauthorized);
    const Json step_one = telegram_setup(Json::object());
    EXPECT_TRUE(is_error(step_one));
    EXPECT_TRUE(result_text(step_one).starts_with("Failed at step 1 (connect Telegram): "))
        << result_text(step_one);
    // The error text must not repeat the bot token.
    EXPECT_EQ(result_text(step_one).find(fake_.token()), std::string::npos);
    expect_nothing_left();

    // The newline sits inside the id, so trimming could not remove it; the whole request is
    // refused.
    const Json control = telegram_setup({{"chat_id", "-1\n00"}});
    EXPECT_EQ(result_text(control), "chat_id and sender_ids must not contain control characters");
    const Json whatsapp =
        call_tool("setup_whatsapp_channel", {{"chat_jid", "4915550100@s.whatsapp.net\u0007"},
                                             {"workspace_path", workspace_.string()}});
    EXPECT_EQ(result_text(whatsapp), "chat_jid and sender_ids must not contain control characters");
    expect_nothing_left();
}

} // namespace
} // namespace tarn::mcp::tools
