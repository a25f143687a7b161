// Grouping the chat list by date: off at first, the sidebar lists chats without date groups; the
// user turns on "Group chats by date" in Settings, the choice is stored, and back in the chat the
// recent chats stand under "Today" and "Older" by their last update.
#include <chrono>
#include <string>
#include <thread>

#include "chat_app_test.hpp"

namespace tarn::e2e {
namespace {

constexpr std::string_view kSwitch = "input[name=\"sidebar_group_chats_by_date\"]";

// The date group labels inside the "Recents & Pinned" section, in order.
constexpr std::string_view kRecentGroups =
    "[...document.querySelectorAll('section[aria-label=\"Recents & Pinned\"] "
    "section .chat-sidebar__heading')].map((heading) => heading.innerText.trim())";

// Gives a JavaScript expression, not a statement, so it can be handed to wait_for as it stands.
// The chat must sit inside the named group's own section; the same chat elsewhere in the list does
// not count.
std::string in_group(std::string_view group, std::string_view id) {
    return fmt::format("document.querySelector('section[aria-label=\"Recents & Pinned\"] "
                       "section[aria-label=\"{}\"] [data-conversation-id=\"{}\"]') !== null",
                       group, id);
}

class ChatDateGroups : public ChatAppTest {
protected:
    // `updated_at` goes into the statement as an SQL expression, so a literal date must bring its
    // own single quotes while a strftime call is evaluated on insertion. The id serves for both
    // the session and the conversation.
    void store_chat(std::string_view id, std::string_view title, std::string_view updated_at) {
        chat().execute(fmt::format("INSERT INTO sessions (id, kind) VALUES ('{}', 'chat')", id));
        chat().execute(fmt::format("INSERT INTO conversations (id, title, session_id, updated_at) "
                                   "VALUES ('{0}', '{1}', '{0}', {2})",
                                   id, title, updated_at));
    }

    void wait_until_stored_on() {
        constexpr std::string_view query =
            "SELECT value FROM settings WHERE key = 'sidebar_group_chats_by_date'";
        // The pause is the loop's last step, so the first query runs at once. After 20 seconds
        // without the value "true" the failure is recorded as non-fatal, and the test goes on to
        // its next step.
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            const Json rows = chat().sql(query);
            if (!rows.empty() && rows[0]["value"] == "true") {
                return;
            }
        }
        ADD_FAILURE() << "the switch was not stored as on: " << chat().sql(query);
    }
};

TEST_F(ChatDateGroups, TurningOnTheSwitchInSettingsGroupsTheRecentChatsByDate) {
    store_chat("c-today", "Seed order for the vegetable beds",
               "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
    store_chat("c-old", "Notes from the first allotment year", "'2020-03-01T09:00:00.000Z'");
    // The main screen was already open when the rows were inserted directly into the database, so
    // the page is loaded again to list them.
    reload();
    chat().wait_for_main_screen();
    chat().wait_for("document.querySelector('[data-conversation-id=\"c-old\"]') !== null");
    // An empty label list would also come from a sidebar that has not loaded yet; the wait for
    // c-old above rules that out.
    EXPECT_EQ(evaluate(fmt::format("return {};", kRecentGroups)), Json::array())
        << "without the switch the recent chats stand in one list";

    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format("document.querySelector('{}') !== null", kSwitch));
    // Collects the checked state and then the text of each span in the label, so one comparison
    // covers the switch being off, its name and its hint.
    EXPECT_EQ(evaluate(fmt::format("const input = document.querySelector('{}');"
                                   " return [input.checked, ...[...input.closest('label')"
                                   ".querySelectorAll('span')].map((span) => span.textContent)];",
                                   kSwitch)),
              Json::array({false, "Group chats by date",
                           "Sort the chat list under Pinned, Today, Yesterday and older dates."}));
    chat().click_element(kSwitch);
    wait_until_stored_on();
    chat().click_in(".settings-view", "← Back to chat");

    chat().wait_for(in_group("Today", "c-today"));
    chat().wait_for(in_group("Older", "c-old"));
    // The two waits show that each chat is in its group; this adds the order and that there are no
    // other groups, such as "Yesterday".
    EXPECT_EQ(evaluate(fmt::format("return {};", kRecentGroups)), Json::array({"Today", "Older"}));
}

} // namespace
} // namespace tarn::e2e
