#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "mcp/mcp_fixture.hpp"
#include "mcp/tools/catalog.hpp"

namespace tarn::mcp::tools {
namespace {

const Json& find_tool(const Json& tools, std::string_view name) {
    for (const auto& tool : tools) {
        if (tool.at("name") == name) {
            return tool;
        }
    }
    throw std::runtime_error("no tool " + std::string(name));
}

TEST(ToolCatalog, HoldsTwentyNineToolsInGroupOrder) {
    const Json result = get_tools();
    ASSERT_EQ(result.size(), 1u);
    const Json& tools = result.at("tools");
    ASSERT_EQ(tools.size(), 29u);
    const std::vector<std::string> expected = {"list_bots",
                                               "get_bot",
                                               "create_bot",
                                               "update_bot",
                                               "stop_bot",
                                               "delete_bot",
                                               "enqueue_prompt",
                                               "connect_discord",
                                               "connect_telegram",
                                               "connect_whatsapp",
                                               "list_channels",
                                               "disconnect_channel",
                                               "get_channel_status",
                                               "send_channel_message",
                                               "send_channel_typing",
                                               "list_pending_approvals",
                                               "respond_pending_approval",
                                               "list_conversations",
                                               "read_conversation_messages",
                                               "get_session_state",
                                               "list_session_activity",
                                               "list_shortcuts",
                                               "list_providers",
                                               "configure_provider",
                                               "set_sender_groups",
                                               "get_sender_groups",
                                               "setup_discord_channel",
                                               "setup_telegram_channel",
                                               "setup_whatsapp_channel"};
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        names.push_back(tool.at("name"));
        EXPECT_EQ(tool.at("inputSchema").at("type"), "object");
    }
    EXPECT_EQ(names, expected);
}

TEST(ToolCatalog, WritesEveryObjectWithSortedKeys) {
    const std::string text = get_tools().dump();
    EXPECT_NE(
        text.find(
            R"({"description":"List configured model providers without exposing raw API keys.","inputSchema":{"properties":{},"type":"object"},"name":"list_providers"})"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"("source":{"description":"Optional source filter","enum":["bot","conversation"],"type":"string"})"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"("properties":{"action":{"enum":["create","update","delete"],"type":"string"},"api_key":)"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"("container_cpu_limit":{"description":"Optional CPU core limit. Use null or omit for automatic.","type":["number","null"]},"container_environment":)"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"("id":{"description":"Optional connected channel instance ID — omit to get all","type":"string"})"),
        std::string::npos);
}

TEST(ToolCatalog, RequiredListsStandWhereTheToolsNeedThem) {
    const Json tools = get_tools().at("tools");
    const std::map<std::string, Json> required = {
        {"get_bot", {"bot_id"}},
        {"create_bot", Json::array()},
        {"update_bot", {"bot_id"}},
        {"enqueue_prompt", {"bot_id", "prompt"}},
        {"connect_discord", {"token"}},
        {"send_channel_message", {"channel_id", "chat_id", "text"}},
        {"respond_pending_approval", {"request_id", "decision"}},
        {"read_conversation_messages", {"conversation_id"}},
        {"configure_provider", {"action"}},
        {"set_sender_groups", {"groups"}},
        {"setup_discord_channel", {"bot_token", "channel_id", "workspace_path"}},
        {"setup_whatsapp_channel", {"chat_jid", "workspace_path"}},
        {"stop_bot", {"bot_id"}},
        {"delete_bot", {"bot_id"}},
        {"connect_telegram", {"token"}},
        {"disconnect_channel", {"id"}},
        {"send_channel_typing", {"channel_id", "chat_id"}},
        {"setup_telegram_channel", {"bot_token", "chat_id", "workspace_path"}},
    };
    for (const auto& tool : tools) {
        const std::string name = tool.at("name");
        const Json& schema = tool.at("inputSchema");
        if (const auto found = required.find(name); found != required.end()) {
            EXPECT_EQ(schema.at("required"), found->second) << name;
        } else {
            EXPECT_FALSE(schema.contains("required")) << name;
        }
    }
    const Json& update = find_tool(tools, "update_bot").at("inputSchema").at("properties");
    EXPECT_EQ(update.size(), 26u);
    EXPECT_EQ(update.at("sender_group_ids").at("description"),
              "Optional sender groups allowed to trigger this agent. Provide an empty list to "
              "reset to Anyone.");
    EXPECT_EQ(update.at("workspace_path").at("description"),
              "Absolute path to the project workspace");
    EXPECT_FALSE(update.at("bot_id").contains("description"));
    const Json& create = find_tool(tools, "create_bot").at("inputSchema").at("properties");
    EXPECT_EQ(create.size(), 25u);
    EXPECT_EQ(create.at("directory_access").at("items").at("required"), Json({"path", "access"}));
    EXPECT_EQ(create.at("channel_platform").at("enum"),
              Json({"discord", "telegram", "whatsapp", "vesk_mobile"}));
    const Json& groups = find_tool(tools, "set_sender_groups").at("inputSchema").at("properties");
    EXPECT_EQ(groups.at("groups").at("items").at("required"), Json({"id"}));
    const Json& limit =
        find_tool(tools, "list_conversations").at("inputSchema").at("properties").at("limit");
    EXPECT_EQ(limit, (Json{{"description", "Optional maximum number of conversations to return"},
                           {"minimum", 1},
                           {"type", "integer"}}));
}

class ToolCalls : public mcp::testing::McpToolTest {};

TEST_F(ToolCalls, MissingOrWrongTypedRequiredArgumentsAreNamedAndNoToolIsLeftUnbuilt) {
    struct Case {
        const char* tool;
        const char* text;
    };
    const Case cases[] = {
        {"get_bot", "bot_id is required"},
        {"update_bot", "bot_id is required"},
        {"stop_bot", "bot_id is required"},
        {"delete_bot", "bot_id is required"},
        {"enqueue_prompt", "bot_id and prompt are required"},
        {"connect_discord", "token is required"},
        {"connect_telegram", "token is required"},
        {"disconnect_channel", "id is required"},
        {"send_channel_message", "channel_id, chat_id, and text are required"},
        {"send_channel_typing", "channel_id and chat_id are required"},
        {"setup_discord_channel", "bot_token, channel_id, and workspace_path are required"},
        {"setup_telegram_channel", "bot_token, chat_id, and workspace_path are required"},
        {"setup_whatsapp_channel", "chat_jid and workspace_path are required"},
    };
    // Every key the tools read, given with the wrong type.
    const Json wrong_types = {{"bot_id", 7},     {"prompt", false},
                              {"token", 5},      {"id", Json::array()},
                              {"channel_id", 1}, {"chat_id", 2},
                              {"text", nullptr}, {"bot_token", 3},
                              {"chat_jid", 4},   {"workspace_path", Json::object()}};
    for (const auto& c : cases) {
        for (const Json& arguments :
             {Json::object(), wrong_types, Json::array({"bot_id"}), Json("bot_id")}) {
            const Json result = call_tool(c.tool, arguments);
            EXPECT_TRUE(is_error(result)) << c.tool << " " << arguments.dump();
            EXPECT_EQ(result_text(result), c.text) << c.tool << " " << arguments.dump();
        }
    }
    const Json catalog = get_tools();
    for (const auto& tool : catalog.at("tools")) {
        const std::string name = tool.at("name");
        const std::string text = result_text(call_tool(name, Json::object()));
        EXPECT_EQ(text.find("not available yet"), std::string::npos) << name << ": " << text;
    }
    const Json unknown = call_tool("list_providers ", Json::object());
    EXPECT_EQ(result_text(unknown), "Unknown tool: list_providers ");
}

TEST_F(ToolCalls, ProviderToolsPassTheProviderTextsOn) {
    const Json listed = call_tool("list_providers");
    EXPECT_FALSE(is_error(listed));
    EXPECT_EQ(result_text(listed), "[]");
    const Json renamed = call_tool("configure_provider", {{"action", "rename"}});
    EXPECT_TRUE(is_error(renamed));
    EXPECT_EQ(result_text(renamed), "action must be one of: create, update, delete");
    EXPECT_EQ(context().sync_runtime->active_writers(), 0u);
}

} // namespace
} // namespace tarn::mcp::tools
