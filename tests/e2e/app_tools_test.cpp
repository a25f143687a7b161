#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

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
    chat().execute("DELETE FROM permission_rules");
    const std::string id = chat().sql("SELECT id FROM conversations").at(0)["id"];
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
    chat().wait_for("document.querySelector('.chat-sidebar')?.innerText.includes('Trip plans')");
    allow_once(chat());
    chat().wait_for("document.documentElement.style.fontSize === '22px'");
    chat().wait_for("document.body.innerText.includes('Renamed and enlarged.')");
    chat().wait_for_idle();

    EXPECT_EQ(chat().sql("SELECT title FROM conversations").at(0)["title"], "Trip plans");
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = 'font_size'").at(0)["value"],
              "22");
    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 4U) << calls;
    EXPECT_EQ(calls[2]["status"], "completed") << calls[2];
    EXPECT_NE(calls[2]["result"].get<std::string>().find("\"title\": \"Trip plans\""),
              std::string::npos)
        << calls[2];
    EXPECT_EQ(calls[3]["status"], "completed") << calls[3];
}

} // namespace
} // namespace tarn::e2e
