// Data Protection in the window while its model is not installed: Settings shows the state and
// keeps the switches, and every protected path refuses before anything reaches the model.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "chat_app_test.hpp"

namespace tarn::e2e {
namespace {

using testing::ScriptedReply;

ScriptedReply text_reply(std::string text) {
    ScriptedReply reply;
    reply.text_deltas = {std::move(text)};
    return reply;
}

constexpr std::string_view kStatus =
    "document.querySelector('[data-field=\"data-protection-status\"]')?.textContent";

class DataProtectionFlow : public ChatAppTest {
protected:
    void open_settings() {
        chat().click_in(".main-header", "Settings");
        chat().wait_for(fmt::format("{} === 'Not installed'", kStatus));
    }

    // Clicks the switch as a user does and waits until the setting is stored as `on`.
    void flip(std::string_view key, bool on) {
        const std::string css = fmt::format("input[name=\"{}\"]", key);
        evaluate("document.querySelector(arguments[0]).scrollIntoView({ block: 'center' }); "
                 "return null;",
                 Json::array({css}));
        chat().click_element(css);
        const std::string query = fmt::format("SELECT value FROM settings WHERE key = '{}'", key);
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            const Json rows = chat().sql(query);
            if (!rows.empty() && rows[0]["value"] == (on ? "true" : "false")) {
                return;
            }
        }
        ADD_FAILURE() << key << " was not stored as " << on << ": " << chat().sql(query);
    }

    Json agent_messages(const std::string& id) {
        return chat().sql(fmt::format("SELECT m.role, m.content FROM messages m JOIN conversations c "
                                      "ON c.id = m.conversation_id WHERE c.bot_id = '{}' "
                                      "ORDER BY m.sequence",
                                      id));
    }
};

TEST_F(DataProtectionFlow, SettingsShowTheModelNotInstalledAndKeepTheThreeSwitches) {
    open_settings();
    EXPECT_EQ(evaluate("return [...document.querySelectorAll("
                       "'section[aria-label=\"Data Protection\"] .settings-switch')]"
                       ".map((row) => row.innerText.trim());"),
              Json::array({"Protect prompts", "Protect tool outputs", "Keep originals for reveal"}));
    EXPECT_EQ(evaluate("return [...document.querySelectorAll("
                       "'section[aria-label=\"Data Protection\"] .managed-service-actions button')]"
                       ".map((button) => button.innerText.trim());"),
              Json::array({"Install"}));
    EXPECT_EQ(evaluate("return document.querySelector('[data-field=\"data-protection-stats\"]')"
                       "?.textContent;"),
              "Nothing checked yet.");

    flip("data_protection_tool_outputs_filter_enabled", true);
    flip("data_protection_persist_originals_for_reveal", true);
    flip("data_protection_persist_originals_for_reveal", false);
}

TEST_F(DataProtectionFlow, AProtectedWindowPromptIsRefusedAndNothingReachesTheModel) {
    provider().set_reply("fake-chat", text_reply("Should never be asked."));
    open_settings();
    flip("data_protection_prompt_filter_enabled", true);
    chat().click_in(".settings-view", "← Back to chat");

    chat().send("Call Ann Lee at ann@example.com about key sk-12345");
    chat().wait_for("document.querySelector('.message--user')?.textContent.includes("
                    "'Data Protection could not check this prompt. Nothing was sent.')");
    chat().wait_for_idle();
    EXPECT_TRUE(chat_request_bodies().empty());
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE content LIKE '%ann@example.com%'")[0]["n"],
              0);
}

TEST_F(DataProtectionFlow, AnAgentThatProtectsOnlyToolOutputsSendsNothingWhileTheModelIsAbsent) {
    provider().set_reply("fake-chat", text_reply("Should never be asked."));
    const auto created = invoke("create_bot", {{"params",
                                                {{"provider_id", "fake-provider"},
                                                 {"model", "fake-chat"},
                                                 {"runtime_id", "host"},
                                                 {"data_protection_enabled", false},
                                                 {"data_protection_tool_outputs_enabled", true}}}});
    ASSERT_TRUE(created.ok) << created.value;
    const std::string id = created.value.value("id", "");
    chat().execute(fmt::format("INSERT INTO bots (id, name, data_protection_tool_outputs_enabled) "
                               "VALUES ('{}', 'Helper', 1)",
                               id));

    const auto queued = invoke("enqueue_bot_prompt", {{"botId", id},
                                                      {"prompt", "Print the deploy key"},
                                                      {"sender", "__local_user__"},
                                                      {"senderName", "You"},
                                                      {"channelId", ""},
                                                      {"chatId", ""},
                                                      {"conversationId", nullptr},
                                                      {"metadata", nullptr}});
    ASSERT_TRUE(queued.ok) << queued.value;

    Json bot;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        const auto read = invoke("get_bot", {{"botId", id}});
        ASSERT_TRUE(read.ok) << read.value;
        bot = read.value;
        if (bot.value("queue_length", -1) == 0 && bot.value("status", "") == "ready") {
            break;
        }
    }
    EXPECT_EQ(bot.value("queue_length", -1), 0) << bot;
    EXPECT_TRUE(chat_request_bodies().empty());
    const Json rows = agent_messages(id);
    ASSERT_EQ(rows.size(), 1U) << rows;
    EXPECT_EQ(rows[0]["content"], "Print the deploy key");
}

} // namespace
} // namespace tarn::e2e
