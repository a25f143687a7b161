// The sidebar's chat list in the real window: the chat-history search finds a chat by a word of
// its messages and opens it, a chat is exported as Markdown through the save dialog, and
// "Auto Organize Unfiled" files the chats into folders from a scripted model's answer. Semantic
// Search installs from Settings with its progress shown (and stops when asked), after which the
// Similar search finds a chat that shares no word with the query.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "main_window.hpp"
#include "support/files.hpp"
#include "support/installed_embedding_model.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_window.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedReply;

// Turns text into a quoted JavaScript string literal with its inner quotes escaped: [name="x"]
// becomes "[name=\"x\"]". This lets selectors that hold double quotes be put into a script.
std::string js(const std::string& text) {
    return Json(text).dump();
}

class ChatHistorySidebar : public ChatAppTest {
protected:
    // A chat with one user message and one answer, as the chat stores them.
    void store_chat(const std::string& id, const std::string& title, const std::string& asked,
                    const std::string& answered) {
        // The conversation reuses the session's id, and the messages get ids derived from it:
        // c-trip yields c-trip-1 for the question and c-trip-2 for the answer. Texts are placed
        // directly between single quotes, so they must not contain one.
        chat().execute(fmt::format("INSERT INTO sessions (id, kind) VALUES ('{}', 'chat')", id));
        chat().execute(fmt::format(
            "INSERT INTO conversations (id, title, session_id) VALUES ('{0}', '{1}', '{0}')", id,
            title));
        chat().execute(fmt::format(
            "INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES "
            "('{0}-1', '{0}', 'user', '{1}', 1), ('{0}-2', '{0}', 'assistant', '{2}', 2)",
            id, asked, answered));
    }

    // Takes a CSS selector and hides the base class's click(scope, label) within this fixture and
    // those derived from it. It waits for the element first, then clicks once in a separate
    // script, so repeated polling cannot click twice.
    void click(const std::string& selector) {
        chat().wait_for(fmt::format("document.querySelector({}) !== null", js(selector)));
        evaluate(fmt::format("document.querySelector({}).click(); return null;", js(selector)));
    }

    // The native save dialog, once it is shown; "Return" saves under the suggested name.
    void save_in_dialog() {
        // The assertions here return only from this helper, which is why its caller wraps it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        auto display = testing::X11Display::open(session().desktop().display());
        ASSERT_TRUE(display) << display.error();
        const auto dialog = wait_for_dialog(*display, "Save");
        ASSERT_TRUE(dialog) << dialog.error();
        ASSERT_TRUE(display->press_keys(*dialog, {"Return"}));
    }
};

TEST_F(ChatHistorySidebar, FindsAChatByAWordOpensItExportsItAndOrganizesTheUnfiled) {
    store_chat("c-garden", "Garden plan", "When do we plant the tomatoes?",
               "After the last frost, by the fence.");
    store_chat("c-trip", "Island trip", "Which ferry goes to the island?",
               "The morning ferry leaves at nine.");
    store_chat("c-budget", "Quarter budget", "Sum the invoices of March.",
               "The invoices come to 4,200.");
    // The reload makes the page pick up the inserted chats, and it discards what scripts have set
    // on window. The form helpers are therefore evaluated after it, not before.
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    chat().wait_for("document.querySelector('.chat-sidebar [data-conversation-id=\"c-trip\"]') "
                    "!== null");

    // Search by a word that only the trip's messages hold; open the hit.
    chat().click_in(".chat-sidebar", "Search");
    // The helper returns false while the field does not exist, so this wait also covers the time
    // the search takes to open.
    chat().wait_for("window.__forms.type('sidebar-search', 'ferry')");
    chat().wait_for("document.querySelector('[data-hit-conversation-id=\"c-trip\"]') !== null");
    // Both the question and the answer of c-trip contain "ferry", so an array with one id also
    // shows that a chat with two matching messages is listed once.
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('[data-hit-conversation-id]')]"
                       ".map((hit) => hit.dataset.hitConversationId);"),
              Json::array({"c-trip"}));
    EXPECT_EQ(evaluate("return document.querySelector('[data-hit-conversation-id=\"c-trip\"] "
                       ".chat-sidebar__snippet').textContent.includes('ferry');"),
              true);
    click("[data-hit-conversation-id=\"c-trip\"]");
    chat().wait_for("document.querySelector('.message--assistant')?.textContent"
                    ".includes('The morning ferry leaves at nine.')");

    // Escape ends the search; export the open chat: the dialog suggests its title in the home
    // folder.
    evaluate("document.querySelector('[name=sidebar-search]').dispatchEvent("
             "new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;");
    // The labels carry the chat's title, and the export entry is reached through the menu. Since
    // click waits for its element, the second call allows the menu time to open.
    click("[aria-label=\"Island trip menu\"]");
    click("[aria-label=\"Export Island trip\"]");
    ASSERT_NO_FATAL_FAILURE(save_in_dialog());
    chat().wait_for("document.querySelector('.chat-sidebar__notice')?.textContent"
                    ".includes('Conversation exported Island trip.md')");
    const auto home = invoke("get_home_dir");
    ASSERT_TRUE(home.ok) << home.value;
    // The notice was awaited first, so the file is read only after the export is reported done.
    // The comparison is exact, down to the blank lines, the rule after each message and the final
    // newline.
    EXPECT_EQ(testing::read_file(fs::path(home.value.get<std::string>()) / "Island trip.md"),
              "# Island trip\n\n## User\n\nWhich ferry goes to the island?\n\n---\n\n"
              "## Assistant\n\nThe morning ferry leaves at nine.\n\n---\n");

    // Auto-organize the three chats with a scripted answer, then apply.
    ScriptedReply answer;
    // The reply arrives in five pieces, so the JSON between the tags is complete only once they
    // are joined. Two of the three assignments name "Travel" with create_folder set, so the
    // preview must count 3 chats but only 2 folders.
    answer.text_deltas = {
        "<auto_organize_json>{\"assignments\":[",
        R"({"conversation_id":"c-garden","folder_id":null,"folder_name":"Home and garden","create_folder":true,"confidence":"high","reason":"Garden work"},)",
        R"({"conversation_id":"c-trip","folder_id":null,"folder_name":"Travel","create_folder":true,"confidence":"high","reason":"A trip"},)",
        R"({"conversation_id":"c-budget","folder_id":null,"folder_name":"Travel","create_folder":true,"confidence":"low","reason":"Trip costs"}]})",
        "</auto_organize_json>"};
    provider().set_reply("fake-chat", answer);
    chat().click_in(".chat-sidebar", "Auto Organize...");
    chat().wait_for("document.querySelector('.auto-organize') !== null");
    chat().wait_for("window.__forms.type('organize-model', 'fake-chat')");
    chat().click_in(".auto-organize", "Preview");
    chat().wait_for("document.querySelector('.auto-organize__preview')?.textContent"
                    ".includes('3 chats would move across 2 folders.')");
    EXPECT_TRUE(chat().sql("SELECT id FROM chat_folders").empty())
        << "nothing changes before apply";
    chat().click_in(".auto-organize", "Apply");
    chat().wait_for("document.querySelector('.auto-organize [role=status]')?.textContent === "
                    "'3 chats moved.'");
    // The inner join drops a chat without a folder, so three rows mean that all three were filed.
    // Ordering by id makes the comparison stable: c-budget, c-garden, c-trip. The budget chat is
    // moved too, although its assignment has low confidence.
    const Json filed = chat().sql("SELECT c.id AS chat, f.name AS folder FROM conversations c "
                                  "JOIN chat_folders f ON f.id = c.folder_id ORDER BY c.id");
    EXPECT_EQ(filed, Json::parse(R"([{"chat":"c-budget","folder":"Travel"},
        {"chat":"c-garden","folder":"Home and garden"},{"chat":"c-trip","folder":"Travel"}])"));
    // The preview was built from the scripted reply, so the model has been asked and the list has
    // a last element. Only requests naming the fake-chat model are in that list.
    const Json request = Json::parse(chat_request_bodies().back());
    EXPECT_NE(request.dump().find("You organize Vesk Tarn chats into sidebar folders."),
              std::string::npos);
}

TEST_F(ChatHistorySidebar, FoldersRenameInPlaceLearnAndFoundChatsStayCurrent) {
    store_chat("c-trip", "Island trip", "Which ferry goes to the island?",
               "The morning ferry leaves at nine.");
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    // Sends a keydown event to the field with this name. The name stands unquoted in the attribute
    // selector, which works for plain identifiers such as folder-name; the doubled braces are how
    // fmt writes single ones.
    const auto press = [this](const std::string& field, const std::string& key) {
        evaluate(fmt::format("document.querySelector('[name={}]').dispatchEvent(new KeyboardEvent("
                             "'keydown', {{ key: '{}', bubbles: true }})); return null;",
                             field, key));
    };

    // A new folder from its field, then renamed in place by a double click.
    chat().click_in("[aria-label='Folders'] > h2", "New folder");
    // The name is typed with spaces around it, and the checks below expect plain "Travel", so this
    // also covers trimming.
    chat().wait_for("window.__forms.type('folder-name', '  Travel ')");
    press("folder-name", "Enter");
    chat().wait_for("document.querySelector('[aria-label=\"Travel\"]') !== null");
    EXPECT_EQ(chat().sql("SELECT name, learning_enabled FROM chat_folders"),
              Json::parse(R"([{"name":"Travel","learning_enabled":0}])"));
    evaluate("document.querySelector('[aria-label=\"Travel\"] > h2 > button').dispatchEvent("
             "new MouseEvent('dblclick', { bubbles: true })); return null;");
    chat().wait_for("window.__forms.type('folder-rename', 'Journeys')");
    press("folder-rename", "Enter");
    chat().wait_for("document.querySelector('[aria-label=\"Journeys\"]') !== null");
    EXPECT_EQ(chat().sql("SELECT name FROM chat_folders"), Json::parse(R"([{"name":"Journeys"}])"));

    // Its memory: switching learning on makes the folder's pack.
    click("[aria-label=\"Journeys menu\"]");
    chat().click_in("[aria-label='Journeys'] [role=menu]", "Folder memory");
    chat().wait_for("document.querySelector('[aria-label=\"Journeys Folder Memory\"]')?.innerText"
                    ".includes('Nothing remembered for this folder yet.')");
    click("[name=folder-learning]");
    chat().wait_for("document.querySelector('[aria-label=\"Journeys\"] .chat-sidebar__count')"
                    "?.textContent.includes('learning')");
    // A row comes back only if the folder's default pack exists and a mount ties that same pack to
    // the folder. One row therefore proves the pack, the link to it and the mount together.
    const Json learning =
        chat().sql("SELECT f.learning_enabled AS learning, p.title AS pack FROM chat_folders f "
                   "JOIN memory_packs p ON p.id = f.default_pack_id "
                   "JOIN memory_mounts m ON m.pack_id = p.id AND m.owner_id = f.id");
    // Fatal, because the next lines index the first row, which must exist.
    ASSERT_EQ(learning.size(), 1U) << learning.dump();
    EXPECT_EQ(learning[0]["learning"], 1);
    EXPECT_EQ(learning[0]["pack"], "Journeys Folder Memory");
    chat().click_in("[aria-label='Journeys Folder Memory']", "Close");

    // A found chat renamed and pinned from the results changes there.
    chat().click_in(".chat-sidebar", "Search");
    chat().wait_for("window.__forms.type('sidebar-search', 'ferry')");
    chat().wait_for("document.querySelector('[data-hit-conversation-id=\"c-trip\"]') !== null");
    // The selectors from here on start at the results list, so the rename and the pin are made on
    // the found chat there and not on an entry elsewhere in the sidebar.
    click(".chat-sidebar__results [aria-label=\"Island trip menu\"]");
    click(".chat-sidebar__results [aria-label=\"Rename Island trip\"]");
    chat().wait_for("window.__forms.type('chat-title', 'Ferry crossing')");
    press("chat-title", "Enter");
    // Only the start is compared, since a hit's text goes on after the title, for example with its
    // snippet.
    chat().wait_for("document.querySelector('[data-hit-conversation-id=\"c-trip\"]')?.textContent"
                    ".startsWith('Ferry crossing')");
    click(".chat-sidebar__results [aria-label=\"Ferry crossing menu\"]");
    chat().click_in(".chat-sidebar__results [role=menu]", "Pin conversation");
    // Opens the menu again, because its entry changing from "Pin conversation" to "Unpin
    // conversation" is what shows that the result itself was updated. The database is read after
    // that.
    click(".chat-sidebar__results [aria-label=\"Ferry crossing menu\"]");
    chat().wait_for("document.querySelector('.chat-sidebar__results [role=menu]')?.textContent"
                    ".includes('Unpin conversation')");
    const Json stored =
        chat().sql("SELECT title, pinned_at IS NOT NULL AS pinned FROM conversations");
    ASSERT_EQ(stored.size(), 1U) << stored.dump();
    EXPECT_EQ(stored[0]["title"], "Ferry crossing");
    EXPECT_EQ(stored[0]["pinned"], 1);
}

// A chat search that lost its documents finds nothing until Settings rebuilds it from the stored
// messages; Semantic Search need not be installed for that.
TEST_F(ChatHistorySidebar, AQueryOfMoreThan256WordsIsSearchedShortenedAndSaysSo) {
    // The notice as the page words it; the test looks for it both where it must be absent and
    // where it must appear.
    constexpr const char* kShortened =
        "The search used only the first 256 words of the query, each cut to 1,000 characters.";
    store_chat("c-trip", "Island trip", "Which ferry goes to the island?",
               "The morning ferry leaves at nine.");
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    // Builds an expression that serves as a condition for wait_for and, after "return", as a
    // script for evaluate. While there is no results list it gives undefined, which wait_for can
    // keep polling.
    const auto results_show = [&](const std::string& text) {
        return fmt::format("document.querySelector('.chat-sidebar__results')?.innerText"
                           ".includes({})",
                           js(text));
    };
    chat().click_in(".chat-sidebar", "Search");
    chat().wait_for("window.__forms.type('sidebar-search', 'ferry')");
    chat().wait_for("document.querySelector('[data-hit-conversation-id=\"c-trip\"]') !== null");
    // The one-word query is the control case. The hit was awaited first, so a false here means
    // that results are shown without the notice, not that they are still to come.
    EXPECT_EQ(evaluate(fmt::format("return {};", results_show(kShortened))), false);

    // Makes 301 words: "ferry" followed by word1 to word300. Cut to the first 256, the query still
    // holds "ferry" and word1 to word255.
    std::string long_query = "ferry";
    for (int word = 1; word <= 300; ++word) {
        long_query += fmt::format(" word{}", word);
    }
    chat().wait_for(fmt::format("window.__forms.type('sidebar-search', {})", js(long_query)));
    chat().wait_for(results_show(kShortened));
    // The stored chat contains "ferry" but none of the numbered words, so "No text matches." shows
    // that one matching word among the kept ones is not enough for a hit.
    chat().wait_for(results_show("No text matches."));
}

TEST_F(ChatHistorySidebar, SettingsRebuildsAChatSearchThatLostItsDocuments) {
    store_chat("c-trip", "Island trip", "Which ferry goes to the island?",
               "The morning ferry leaves at nine.");
    // Removes the search documents only; the messages stay in their own table, and the rebuild
    // below has those to work from.
    chat().execute("DELETE FROM chat_search_docs");
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    // Opens the search when it is closed and asks for the word afresh.
    const auto search_for_ferry = [&] {
        // The whole step can be repeated by wait_for: Search is pressed only while the field is
        // missing, and the condition stays false until both inputs took. Emptying the field first
        // matters when it still holds "ferry", because React reports no change for an input event
        // that leaves the value the same.
        chat().wait_for("(() => { if (!document.querySelector('[name=sidebar-search]'))"
                        " window.__forms.click('.chat-sidebar', 'Search');"
                        " return window.__forms.type('sidebar-search', '')"
                        " && window.__forms.type('sidebar-search', 'ferry'); })()");
    };
    search_for_ferry();
    // Establishes that the chat really cannot be found before the rebuild; otherwise the hit at
    // the end would prove nothing.
    chat().wait_for("document.querySelector('.chat-sidebar__results')?.innerText"
                    ".includes('No text matches.')");

    chat().click_in(".main-header", "Settings");
    chat().click_in("[data-service=\"semantic-search\"]", "Rebuild chat search");
    // The count is the question and the answer of the single stored chat.
    chat().wait_for("document.querySelector('[data-service=\"semantic-search\"]')?.innerText"
                    ".includes('Chat search rebuilt: 2 messages indexed.')");
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM chat_search_docs")[0]["n"], 2);
    chat().click_in(".settings-view", "← Back to chat");

    search_for_ferry();
    chat().wait_for("document.querySelector('[data-hit-conversation-id=\"c-trip\"]') !== null");
}

// The generated embedding model served by the loopback hub, slowly enough that its download can
// be watched and stopped; the asset table names its files' sizes and digests.
class SemanticSearchSetup : public ChatHistorySidebar {
protected:
    static constexpr const char* kRepo = "BAAI/bge-small-en-v1.5";
    static constexpr const char* kRow = "[data-service=\"semantic-search\"]";

    // The files, the asset table and the hub's contents are prepared before the base SetUp opens
    // the application's main screen, so they are in place by the time the application can ask for
    // them.
    void SetUp() override {
        const Json table = testing::InstalledEmbeddingModel::write_files(files_.path(), {});
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(table_file()) << table.dump();
        for (const auto& asset : table) {
            const std::string path = asset["path"];
            hub_.put(kRepo, path, {.content = testing::read_file(files_.path() / path)});
        }
        hub_.pace(16 * 1024, 40ms);
        ChatHistorySidebar::SetUp();
    }

    fs::path table_file() const { return files_.path() / "assets.json"; }

    // Gives the text of an element inside the service's row, or an empty string when there is
    // none, so a missing element fails a comparison with readable output instead of a JSON type
    // error.
    std::string row_text(const std::string& selector) {
        const Json text =
            evaluate(fmt::format("return document.querySelector({})?.innerText ?? null;",
                                 js(std::string(kRow) + " " + selector)));
        return text.is_string() ? text.get<std::string>() : "";
    }

    // Members are constructed in the order of declaration, and variables_ needs both the
    // directory's path and the hub's address, so it has to come last. The variable for the table
    // names a file that SetUp writes later.
    testing::TempDir files_{"tarn-semantic-files"};
    testing::FakeHuggingFaceHub hub_;
    testing::ScopedEnv variables_{{"VESKTARN_HF_URL", hub_.url()},
                                  {"VESKTARN_SEMANTIC_SEARCH_ASSETS", table_file().string()}};
};

// The messages the row's progress line shows, each change once.
constexpr const char* kRecordProgress = R"JS(
    window.__progress = [];
    new MutationObserver(() => {
      const line = document.querySelector('[data-service="semantic-search"] .managed-service-progress .muted');
      const text = line?.textContent;
      if (text && window.__progress.at(-1) !== text) window.__progress.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    return null;
)JS";

TEST_F(SemanticSearchSetup, InstallsWithProgressStopsWhenAskedAndFindsAChatByMeaning) {
    store_chat("c-weather", "Rain check", "Will it rain tomorrow?", "Tomorrow looks sunny.");
    store_chat("c-coffee", "Drinks", "Coffee or tea?", "Tea, please.");
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format("document.querySelector({})?.innerText === 'Not installed'",
                                js(std::string(kRow) + " [data-field=install]")));

    // Stop the first install while its files download: nothing is installed.
    chat().click_in(kRow, "Install or update");
    // Waits for a moment in the middle of the download: the bar must be strictly between 0 and
    // 0.94 while the setup message shows. Both null and undefined are ruled out, because a missing
    // bar gives null and a missing row gives undefined.
    chat().wait_for(
        "(() => { const row = document.querySelector('[data-service=\"semantic-search\"]');"
        " const bar = row?.querySelector('progress');"
        " return bar !== null && bar !== undefined && bar.value > 0 && bar.value < 0.94"
        " && row.innerText.includes('Setting up search'); })()");
    chat().click_in(kRow, "Stop update");
    chat().wait_for(fmt::format(
        "document.querySelector({})?.innerText.includes('Search update stopped.')", js(kRow)));
    // Asks the application for its own state too, since the message on the page alone would not
    // show that nothing was installed.
    const auto stopped = invoke("get_managed_service_snapshot", {{"serviceId", "semantic-search"}});
    ASSERT_TRUE(stopped.ok) << stopped.value;
    EXPECT_EQ(stopped.value["install_state"], "not_installed");

    // The second install runs to the end; its progress goes through the stages in order.
    evaluate(kRecordProgress);
    // The observer was put in place just before this click, so it also catches stages too short
    // for polling to see. It watches the body, so it keeps working when the row's elements are
    // replaced.
    chat().click_in(kRow, "Install or update");
    chat().wait_for(fmt::format(
        "document.querySelector({})?.innerText.includes('Semantic Search is ready.')", js(kRow)));
    EXPECT_EQ(row_text("[data-field=install]"), "Installed");
    EXPECT_EQ(row_text("[data-field=health]"), "Healthy");
    const Json shown = evaluate("return window.__progress;");
    const std::vector<std::string> stages = {
        "Preparing search", "Setting up search", "Checking search", "Finishing setup",
        "Reviewing chats",  "Refreshing chats",  "Search is ready"};
    // Holds the furthest stage seen so far. Messages at positions 0, 1, 3 pass, since a stage may
    // be missed, but 0, 2, 1 fails at the last one because 1 is below 2. A text outside the list
    // ends the test.
    std::size_t reached = 0;
    for (const auto& message : shown) {
        const auto at = std::ranges::find(stages, message.get<std::string>());
        ASSERT_NE(at, stages.end()) << shown.dump();
        const auto index = static_cast<std::size_t>(at - stages.begin());
        EXPECT_GE(index, reached) << "out of order: " << shown.dump();
        reached = std::max(reached, index);
    }
    // With no recorded messages the loop above would pass without checking anything, so at least
    // this stage must have been seen.
    EXPECT_NE(std::ranges::find(shown, Json("Setting up search")), shown.end()) << shown.dump();
    const auto freshness = invoke("semantic_history_search_freshness");
    ASSERT_TRUE(freshness.ok) << freshness.value;
    // Two chats with two messages each give 4.
    EXPECT_EQ(freshness.value["indexedMessages"], 4);

    // "weather forecast" is in no message: Text finds nothing, Similar finds chats by meaning.
    chat().click_in(".settings-view", "← Back to chat");
    chat().click_in(".chat-sidebar", "Search");
    chat().wait_for("window.__forms.type('sidebar-search', 'weather forecast')");
    chat().wait_for(
        "document.querySelector('.chat-sidebar__results')?.innerText.includes('No text matches.')");
    chat().click_in("[aria-label='Search mode']", "Similar");
    // Requires the weather chat to be among the hits; it does not rule out others, since a search
    // by meaning may list more than one chat.
    chat().wait_for("document.querySelector('[data-hit-conversation-id=\"c-weather\"]') !== null");
    EXPECT_EQ(evaluate("return document.querySelector('.chat-sidebar__results').innerText"
                       ".includes('Set up Related Search');"),
              false)
        << "the Similar mode knows the search is installed";
}

} // namespace
} // namespace tarn::e2e
