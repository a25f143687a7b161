#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_telegram.hpp"
#include "mcp/mcp_fixture.hpp"
#include "support/scoped_env.hpp"

namespace tarn::mcp::tools {
namespace {

// The agent tools on the real bot manager, with a channel of the loopback Telegram Bot API to
// bind to.
class AgentTools : public mcp::testing::McpToolTest {
protected:
    AgentTools() { fake_.set_poll_hold_limit(std::chrono::milliseconds(200)); }

    Json json_of(const Json& result) {
        EXPECT_FALSE(is_error(result)) << result_text(result);
        return Json::parse(result_text(result));
    }

    // The id from the first line of create_bot's answer.
    std::string created_id(const Json& result) {
        const std::string text = result_text(result);
        EXPECT_FALSE(is_error(result)) << text;
        const std::string prefix = "Agent created: ";
        EXPECT_TRUE(text.starts_with(prefix)) << text;
        return text.substr(prefix.size(), text.find('\n') - prefix.size());
    }

    void connect_telegram(const std::string& id) {
        const Json connected =
            call_tool("connect_telegram", {{"token", fake_.token()}, {"id", id}, {"name", "Team"}});
        ASSERT_EQ(result_text(connected), "Telegram connected as @fake_bot");
    }

    tarn::testing::FakeTelegramBotApi fake_;
    tarn::testing::ScopedEnv endpoint_{{"VESKTARN_TELEGRAM_API_URL", fake_.base_url()}};
};

TEST_F(AgentTools, CreateListGetStopAndDeleteAHostAgent) {
    EXPECT_EQ(result_text(call_tool("list_bots")), "[]");
    const Json created = call_tool("create_bot", {{"local_only", true},
                                                  {"channel_platform", "telegram"},
                                                  {"channel_chat_id", "42"},
                                                  {"container_memory_limit_mb", 512.5},
                                                  {"approval_mode", "full"}});
    const std::string id = created_id(created);
    const std::string workspace = (harness().data_dir() / "workspaces" / id).string();
    EXPECT_EQ(result_text(created),
              "Agent created: " + id + "\nWorkspace: " + workspace + "\nStatus: Ready");

    const Json listed = json_of(call_tool("list_bots"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (Json{{"channel_binding", nullptr},
                               {"container_network_mode", "off"},
                               {"id", id},
                               {"queue_length", 0},
                               {"status", "ready"},
                               {"workspace_path", workspace}}));
    EXPECT_EQ(result_text(call_tool("list_bots")),
              "[\n  {\n    \"channel_binding\": null,\n    \"container_network_mode\": \"off\",\n"
              "    \"id\": \"" +
                  id +
                  "\",\n    \"queue_length\": 0,\n    \"status\": \"ready\",\n"
                  "    \"workspace_path\": \"" +
                  workspace + "\"\n  }\n]");

    const Json record = json_of(call_tool("get_bot", {{"bot_id", id}}));
    EXPECT_EQ(record.begin().key(), "id"); // the record's own order, not sorted
    EXPECT_EQ(record.at("approval_mode"), "full");
    EXPECT_EQ(record.at("container_memory_limit_mb"), nullptr);
    EXPECT_EQ(record.at("channel_binding"), nullptr);

    EXPECT_EQ(result_text(call_tool("stop_bot", {{"bot_id", id}})), "Agent " + id + " stopped");
    EXPECT_EQ(json_of(call_tool("get_bot", {{"bot_id", id}})).at("status"), "stopped");
    EXPECT_EQ(result_text(call_tool("delete_bot", {{"bot_id", id}})), "Agent " + id + " deleted");
    EXPECT_EQ(result_text(call_tool("list_bots")), "[]");
}

TEST_F(AgentTools, UnknownAgentsAreNamedAsSent) {
    struct Case {
        const char* tool;
        Json arguments;
        const char* text;
    };
    const Case cases[] = {
        {"get_bot", {{"bot_id", " nobody"}}, "Agent  nobody not found"},
        {"update_bot", {{"bot_id", "nobody "}, {"local_only", true}}, "Agent nobody  not found"},
        {"stop_bot", {{"bot_id", "nobody"}}, "Failed to stop agent: Agent 'nobody' not found"},
        {"delete_bot", {{"bot_id", "nobody"}}, "Failed to delete agent: Agent 'nobody' not found"},
        {"enqueue_prompt", {{"bot_id", "nobody"}, {"prompt", "hi"}}, "Agent nobody not found"},
    };
    for (const auto& c : cases) {
        const Json result = call_tool(c.tool, c.arguments);
        EXPECT_TRUE(is_error(result)) << c.tool;
        EXPECT_EQ(result_text(result), c.text) << c.tool;
    }
    EXPECT_TRUE(payloads("tarn:bot-prompt").empty());
}

TEST_F(AgentTools, CreateBindsToTheFirstChannelOfThePlatformOnlyWithAModel) {
    const Json no_channel =
        call_tool("create_bot", {{"channel_platform", "telegram"}, {"channel_chat_id", "tg:42"}});
    EXPECT_EQ(result_text(no_channel), "Connect the channel before creating an agent");
    connect_telegram("tg-team");
    const Json no_model = call_tool(
        "create_bot",
        {{"channel_platform", "telegram"}, {"channel_chat_id", "tg:42"}, {"provider_id", "p"}});
    EXPECT_EQ(result_text(no_model),
              "provider_id and model are required when creating an agent connected to a channel");
    EXPECT_EQ(result_text(call_tool("list_bots")), "[]");

    const std::string id = created_id(call_tool("create_bot", {{"channel_platform", "telegram"},
                                                               {"channel_chat_id", "tg:42"},
                                                               {"provider_id", " p "},
                                                               {"model", "m"},
                                                               {"sender_group_ids", {" ", 3}}}));
    const Json record = json_of(call_tool("get_bot", {{"bot_id", id}}));
    EXPECT_EQ(record.at("provider_id"), "p");
    EXPECT_EQ(record.at("channel_binding"), (Json{{"channel_id", "tg-team"},
                                                  {"platform", "telegram"},
                                                  {"chat_id", "tg:42"},
                                                  {"trigger_word", nullptr},
                                                  {"sender_group_ids", {"anyone"}}}));
}

TEST_F(AgentTools, EnqueuePromptHandsThePromptToTheInterface) {
    const std::string id = created_id(call_tool("create_bot"));
    // A stopped agent still gets the prompt.
    EXPECT_EQ(result_text(call_tool("stop_bot", {{"bot_id", id}})), "Agent " + id + " stopped");
    const Json result = call_tool("enqueue_prompt", {{"bot_id", id}, {"prompt", "Tidy up"}});
    EXPECT_EQ(result_text(result), "Prompt dispatched");
    EXPECT_EQ(payloads("tarn:bot-prompt"), (std::vector<Json>{{{"bot_id", id},
                                                               {"chat_id", "mcp"},
                                                               {"prompt", "Tidy up"},
                                                               {"sender", "mcp"},
                                                               {"sender_name", "MCP Client"}}}));
    EXPECT_EQ(json_of(call_tool("get_bot", {{"bot_id", id}})).at("queue_length"), 0);
}

TEST_F(AgentTools, AWorkspaceWithControlCharactersIsRefusedAndNothingIsCreated) {
    const Json result = call_tool("create_bot", {{"workspace_path", "/tmp/a\nb"}});
    EXPECT_TRUE(is_error(result));
    EXPECT_TRUE(result_text(result).starts_with("Failed to create agent: Failed to create "
                                                "workspace directory: "))
        << result_text(result);
    EXPECT_EQ(result_text(call_tool("list_bots")), "[]");
}

} // namespace
} // namespace tarn::mcp::tools
