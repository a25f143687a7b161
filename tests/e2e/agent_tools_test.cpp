#include <filesystem>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

class ChatAgentTools : public ChatAppTest {
protected:
    // The heading of the waiting approval card.
    Json approval_title() {
        return evaluate("return document.querySelector('.tool-approval h3')?.textContent ?? null;");
    }
};

// A model turn in the window lists the agents and creates one; both ask first, and the agent
// exists only once its creation is allowed.
TEST_F(ChatAgentTools, AModelTurnListsAgentsAndCreatesOneAfterApproval) {
    testing::TempDir workspace_root;
    const std::string workspace = (workspace_root.path() / "docs-site").string();
    provider().set_replies(
        "fake-chat",
        {tool_step({tool_call("call_find", "search_tools",
                              {{"query", "list create agent"}, {"limit", 10}})}),
         tool_step({tool_call("call_list", "list_bots", Json::object())}),
         tool_step({tool_call("call_create", "create_bot",
                              {{"workspace_path", workspace}, {"name", "Docs helper"}})}),
         text_reply("Your docs agent is ready.")});
    chat().send("Set up an agent for the docs site");

    chat().wait_for_approval();
    EXPECT_EQ(approval_title(), "Use an external tool");
    chat().click_in(".tool-approval", "Allow Once");

    chat().wait_for("document.querySelector('.tool-approval h3')?.textContent === "
                    "'Manage app tools or configuration'");
    const auto before = invoke("list_bots");
    ASSERT_TRUE(before.ok) << before.value;
    EXPECT_EQ(before.value, Json::array());
    chat().click_in(".tool-approval", "Allow Once");
    chat().wait_for_idle();

    const auto after = invoke("list_bots");
    ASSERT_TRUE(after.ok) << after.value;
    ASSERT_EQ(after.value.size(), 1u) << after.value;
    EXPECT_EQ(after.value[0]["workspace_path"], workspace);
    EXPECT_TRUE(std::filesystem::is_directory(workspace));
    EXPECT_EQ(chat().sql("SELECT name FROM bots"), Json::parse(R"([{"name":"Docs helper"}])"));

    const Json calls = last_tool_calls(chat());
    Json listed;
    Json created;
    for (const auto& call : calls) {
        if (call["name"] == "list_bots") {
            listed = call;
        }
        if (call["name"] == "create_bot") {
            created = call;
        }
    }
    EXPECT_EQ(listed["result"], "No active agents.") << calls;
    const Json summary = Json::parse(created["result"].get<std::string>());
    EXPECT_EQ(summary["name"], "Docs helper");
    EXPECT_EQ(summary["id"], after.value[0]["id"]);
    EXPECT_EQ(chat().sql("SELECT content FROM messages WHERE role = 'assistant' ORDER BY sequence "
                         "DESC LIMIT 1")[0]["content"],
              "Your docs agent is ready.");
}

} // namespace
} // namespace tarn::e2e
