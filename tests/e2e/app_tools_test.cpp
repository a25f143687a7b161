/*
 * Plays scripted model turns against the real application and checks what its tools did. Each test
 * scripts the replies first, sends one chat message, waits for the closing text and for the chat
 * to become idle, and only then reads the results. Those are checked in several places: the
 * window, the database, the recorded tool calls and the requests that reached the scripted
 * provider. Each script starts with `search_tools` calls for the tools it uses later, and these
 * count in the recorded calls too.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "database_bytes.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

// Must equal the button's title to the letter, because allow_once finds the button by it.
constexpr std::string_view kAllowOnce = "Allow only this request.";

using AppTools = ChatAppTest;

void allow_once(testing::ChatSession& chat) {
    chat.wait_for_approval();
    chat.click_element(fmt::format(".tool-approval__actions button[title=\"{}\"]", kAllowOnce));
}

// The model renames its chat and enlarges the font through its tools; each change waits for the
// user's approval and then shows in the window at once.
TEST_F(AppTools, TheModelRenamesAChatAndChangesAPreferenceAndTheWindowShowsBoth) {
    open_tool_conversation(chat(), provider(), {});
    // With no rules left, both changes below stop and ask. The other tests in this file keep the
    // rules that are in place and approve nothing.
    chat().execute("DELETE FROM permission_rules");
    const std::string id = chat().sql("SELECT id FROM conversations").at(0)["id"];
    // The replies are set only now because the rename needs the conversation's id, which exists
    // once the conversation has been opened.
    provider().set_replies(
        "fake-chat",
        {tool_step({tool_call("call_find_rename", "search_tools",
                              {{"query", "update_conversation"}, {"limit", 1}}),
                    tool_call("call_find_prefs", "search_tools",
                              {{"query", "configure_app_preferences"}, {"limit", 1}})}),
         tool_step({tool_call("call_rename", "update_conversation",
                              {{"conversation_id", id}, {"title", "Trip plans"}})}),
         tool_step({tool_call("call_prefs", "configure_app_preferences", {{"font_size", 22}})}),
         text_reply("Renamed and enlarged.")});

    chat().send("Call this chat Trip plans and make the text bigger");
    allow_once(chat());
    // Waiting for the new title shows that the first approval took effect before the second one is
    // looked for.
    chat().wait_for("document.querySelector('.chat-sidebar')?.innerText.includes('Trip plans')");
    allow_once(chat());
    chat().wait_for("document.documentElement.style.fontSize === '22px'");
    chat().wait_for("document.body.innerText.includes('Renamed and enlarged.')");
    chat().wait_for_idle();

    EXPECT_EQ(chat().sql("SELECT title FROM conversations").at(0)["title"], "Trip plans");
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = 'font_size'").at(0)["value"],
              "22");
    const Json calls = last_tool_calls(chat());
    // The two searches are calls 0 and 1, so the rename is call 2 and the font size call 3.
    ASSERT_EQ(calls.size(), 4U) << calls;
    EXPECT_EQ(calls[2]["status"], "completed") << calls[2];
    EXPECT_NE(calls[2]["result"].get<std::string>().find("\"title\": \"Trip plans\""),
              std::string::npos)
        << calls[2];
    EXPECT_EQ(calls[3]["status"], "completed") << calls[3];
}

// The model sets up a provider with an API key: the provider uses the key, while the chat keeps
// the call with the key hidden, so the database never holds it in the clear.
TEST_F(AppTools, AnApiKeyTheModelConfiguresIsStoredHiddenWithTheChatAndUsedByTheProvider) {
    const std::string key = "sk-relay-secret-4242";
    open_tool_conversation(
        chat(), provider(),
        {tool_step({tool_call("call_find_provider", "search_tools",
                              {{"query", "configure_provider"}, {"limit", 1}}),
                    tool_call("call_find_check", "search_tools",
                              {{"query", "test_provider_connection"}, {"limit", 1}}),
                    tool_call("call_find_list", "search_tools",
                              {{"query", "list_providers"}, {"limit", 1}})}),
         tool_step({tool_call("call_configure", "configure_provider",
                              {{"action", "create"},
                               {"type", "openai"},
                               {"name", "Relay"},
                               {"api_key", key},
                               {"base_url", provider().base_url()}})}),
         tool_step({tool_call("call_check", "test_provider_connection",
                              {{"provider_name", "Relay"}})}),
         tool_step({tool_call("call_list", "list_providers", Json::object())}),
         text_reply("Relay is set up.")});

    chat().send("Set up the Relay provider with my key");
    chat().wait_for("document.body.innerText.includes('Relay is set up.')");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    // Three searches take indexes 0 to 2, followed by configure at 3, the connection check at 4
    // and the listing at 5.
    ASSERT_EQ(calls.size(), 6U) << calls;
    EXPECT_EQ(calls[3]["name"], "configure_provider") << calls[3];
    EXPECT_EQ(calls[3]["status"], "completed") << calls[3];
    EXPECT_EQ(calls[3]["input"]["api_key"], "[hidden]") << calls[3];
    EXPECT_EQ(calls[3]["input"]["name"], "Relay") << calls[3];
    EXPECT_EQ(calls[4]["status"], "completed") << calls[4];
    // The listing names the new provider and that it has a key, never the key.
    EXPECT_EQ(calls[5]["status"], "completed") << calls[5];
    // The result is a string that itself holds JSON, so it is parsed a second time. The provider
    // is then looked up by name, since the list may hold others.
    const Json listed = Json::parse(calls[5]["result"].get<std::string>());
    const auto relay = std::ranges::find_if(listed, [](const Json& entry) {
        return entry["name"] == "Relay";
    });
    ASSERT_NE(relay, listed.end()) << listed;
    EXPECT_EQ((*relay)["has_api_key"], true) << *relay;
    // Looks for the key's last four digits, not the whole key, so a shortened form that still
    // shows its ending fails too.
    EXPECT_EQ(calls[5]["result"].get<std::string>().find("4242"), std::string::npos);

    // Relay's base URL is the scripted provider's own, so the connection check arrives there and
    // its header shows which key was really sent. The "[hidden]" text in the stored call must not
    // have replaced it.
    const auto requests = provider().requests();
    EXPECT_TRUE(std::ranges::any_of(requests, [&](const testing::ModelProviderRequest& request) {
        return request.target.ends_with("/v1/models") &&
               request.header("Authorization") == "Bearer " + key;
    })) << "the provider lists its models with the real key";
    // Searches the stored bytes, not one column, so a copy of the key left elsewhere in them is
    // found as well.
    EXPECT_EQ(database_bytes(session().desktop().config_home()).find(key), std::string::npos);
}

// A task the model saves to deliver into a remote route is described by the route's and its
// connection's names in the answers the user opens, not by the route's id.
TEST_F(AppTools, ATaskDeliveringToARouteIsDescribedByTheRoutesName) {
    chat().execute("INSERT INTO channels (id, name, platform, token) "
                   "VALUES ('c1', 'Team Bot', 'telegram', NULL)");
    // The route points to its connection through `channel_id`, 'c1'. The task below carries only
    // the route's id, so both names, Family and Team Bot, have to be looked up for the
    // description.
    chat().execute("INSERT INTO channel_presets (id, name, channel_id, platform, address) "
                   "VALUES ('8fb89406', 'Family', 'c1', 'telegram', 'tg:42')");
    open_tool_conversation(
        chat(), provider(),
        {tool_step({tool_call("call_find_save", "search_tools",
                              {{"query", "configure_scheduled_task"}, {"limit", 1}}),
                    tool_call("call_find_list", "search_tools",
                              {{"query", "list_scheduled_tasks"}, {"limit", 1}})}),
         tool_step({tool_call("call_save", "configure_scheduled_task",
                              {{"action", "create"},
                               {"task_type", "prompt"},
                               {"prompt", "Tell the family the weather"},
                               {"cron_expression", "0 8 * * *"},
                               {"destinations", Json::parse(R"([{"kind": "channel",
                                  "config": {"presetId": "8fb89406"}}])")}})}),
         tool_step({tool_call("call_list", "list_scheduled_tasks", Json::object())}),
         text_reply("The weather goes to Family every morning.")});

    chat().send("Send the family the weather every morning");
    chat().wait_for("document.body.innerText.includes('The weather goes to Family every morning.')");
    chat().wait_for_idle();

    for (const char* tool : {"configure_scheduled_task", "list_scheduled_tasks"}) {
        SCOPED_TRACE(tool);
        // The result is read after the click on the summary, as a user would open it. A missing
        // result gives null, which the assertion below reports. The tool name needs no quotes in
        // the selector because letters and underscores form a valid CSS identifier.
        const Json shown = evaluate(fmt::format(
            "const card = document.querySelector('.tool-call[data-tool-call={}]');"
            " card.querySelector('summary').click();"
            " return card.querySelector('.tool-call__result')?.innerText ?? null;",
            tool));
        ASSERT_TRUE(shown.is_string()) << shown;
        const std::string text = shown.get<std::string>();
        EXPECT_NE(text.find(R"("description": "Remote Route · Family · Team Bot")"),
                  std::string::npos)
            << text;
        // The same description with the bare id in place of the names must not appear anywhere in
        // the answer, even beside a correct one.
        EXPECT_EQ(text.find(R"("description": "Remote Route · 8fb89406")"), std::string::npos)
            << text;
    }
}

} // namespace
} // namespace tarn::e2e
