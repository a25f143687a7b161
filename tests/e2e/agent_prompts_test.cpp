#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chat_app_test.hpp"
#include "local_agent_prompt.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

class AgentPrompts : public ChatAppTest {
protected:
    Json agent_messages(const std::string& id) {
        return chat().sql(fmt::format(
            "SELECT m.role, m.content, s.scope_key FROM messages m "
            "JOIN conversations c ON c.id = m.conversation_id "
            "JOIN sessions s ON s.id = c.session_id WHERE c.bot_id = '{}' ORDER BY m.sequence",
            id));
    }

    // The agent's messages once its answer is stored: the processor takes a queued prompt up on
    // the agent's update event.
    Json wait_for_answer(const std::string& id) {
        Json rows = agent_messages(id);
        for (auto deadline = std::chrono::steady_clock::now() + 60s;
             rows.size() < 2 && std::chrono::steady_clock::now() < deadline;
             rows = agent_messages(id)) {
            std::this_thread::sleep_for(100ms);
        }
        return rows;
    }
};

TEST_F(AgentPrompts, APromptQueuedForAnAgentIsAnsweredInItsConversation) {
    const std::string id = create_host_agent();
    ASSERT_FALSE(id.empty());
    provider().set_reply("fake-chat", streamed_reply({"Agent ", "answer"}));

    const auto queued = invoke("enqueue_bot_prompt", local_agent_prompt(id, "Summarise the plan"));
    ASSERT_TRUE(queued.ok) << queued.value;

    const Json rows = wait_for_answer(id);
    ASSERT_EQ(rows.size(), 2U) << rows;
    EXPECT_EQ(rows[0]["role"], "user");
    EXPECT_EQ(rows[0]["content"], "Summarise the plan");
    EXPECT_EQ(rows[1]["content"], "Agent answer");
    EXPECT_EQ(rows[1]["scope_key"], "local::" + id);

    // The turn ends the agent's processing once the answer is stored.
    Json bot;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        const auto read = invoke("get_bot", {{"botId", id}});
        ASSERT_TRUE(read.ok) << read.value;
        bot = read.value;
        if (bot.value("status", "") == "ready") {
            break;
        }
    }
    EXPECT_EQ(bot.value("status", ""), "ready") << bot;
    EXPECT_EQ(bot.value("queue_length", -1), 0) << bot;
}

TEST_F(AgentPrompts, ASavedShortcutTypedToAnAgentSendsItsTemplateWithTheExtraContext) {
    const std::string id = create_host_agent();
    ASSERT_FALSE(id.empty());
    chat().execute("INSERT INTO shortcuts (id, scope_type, name, description, prompt_template) "
                   "VALUES ('s1', 'global', 'standup', 'Daily notes', 'Write my standup.')");
    provider().set_reply("fake-chat", streamed_reply({"Standup ", "written"}));

    const auto queued = invoke("enqueue_bot_prompt", local_agent_prompt(id, "/StandUp ran late"));
    ASSERT_TRUE(queued.ok) << queued.value;

    const Json rows = wait_for_answer(id);
    ASSERT_EQ(rows.size(), 2U) << rows;
    EXPECT_EQ(rows[0]["content"], "/StandUp ran late");
    EXPECT_EQ(rows[1]["content"], "Standup written");
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find(R"(Write my standup.\n\nExtra context from me:\nran late)"),
              std::string::npos)
        << bodies[0];
}

} // namespace
} // namespace tarn::e2e
