// Folder learning in the window: a chat in a folder that learns leaves suggestions in the folder's
// memory after its reconcile, and accepting one writes the folder pack's next revision.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

// One message carries two rules split by the semicolon. With the fact in kBrief they make the
// three suggestions the test counts, so a rule added or dropped here changes both the 3 and the 2
// expected below.
constexpr const char* kRules = "Durable rules: Never deploy to production on a Friday; Release "
                               "notes live in the docs folder";
// Sent as the fake-memory reply inside a json code fence. The dialog shows the fact as key and
// value joined by a colon: "Deployment region: eu-west-1 for every service".
constexpr const char* kBrief =
    R"({"summary": "Release planning.",)"
    R"( "facts": [{"key": "Deployment region", "value": "eu-west-1 for every service",)"
    R"( "status": "current"}]})";
// Uses single quotes inside because the scripts below paste it unescaped between double quotes.
// "Releases" has to match the folder name the test types.
constexpr const char* kDialog = "[aria-label='Releases Folder Memory']";

class FolderLearning : public ChatAppTest {
protected:
    // The selector goes through JSON, so quotes inside it survive as a JavaScript string. The wait
    // comes first because calling click() on a missing element would throw. The click is
    // dispatched by script, so it does not prove that a mouse could reach the element.
    void click(std::string_view selector) {
        const std::string css = to_json_text(Json(selector));
        chat().wait_for(fmt::format("document.querySelector({}) !== null", css));
        evaluate(fmt::format("document.querySelector({}).click(); return null;", css));
    }

    void open_folder_memory() {
        click("[aria-label=\"Releases menu\"]");
        chat().click_in("[aria-label='Releases'] [role=menu]", "Folder memory");
        chat().wait_for(fmt::format("document.querySelector(\"{}\") !== null", kDialog));
    }

    // The dialog's text includes `text`.
    std::string dialog_shows(std::string_view text) {
        // Builds an expression without "return", so it serves as a wait condition and, after
        // "return ", as a script. While the dialog is absent, ?. yields undefined instead of
        // throwing, which lets a wait go on polling.
        return fmt::format("document.querySelector(\"{}\")?.innerText.includes({})", kDialog,
                           to_json_text(Json(text)));
    }
};

TEST_F(FolderLearning, AReconciledChatLeavesSuggestionsAndAnAcceptedOneJoinsTheFolderPack) {
    provider().set_reply("fake-memory", streamed_reply({"```json\n", kBrief, "\n```"}));
    provider().set_reply("fake-chat", streamed_reply({"Noted."}));
    evaluate(kFormHelpers);

    chat().click_in("[aria-label='Folders'] > h2", "New folder");
    chat().wait_for("window.__forms.type('folder-name', 'Releases')");
    evaluate("document.querySelector('[name=folder-name]').dispatchEvent(new KeyboardEvent("
             "'keydown', { key: 'Enter', bubbles: true })); return null;");
    chat().wait_for("document.querySelector('[aria-label=\"Releases\"]') !== null");
    open_folder_memory();
    // Learning is switched on before the chat exists, and the sidebar label confirms it before the
    // dialog closes.
    click("[name=folder-learning]");
    chat().wait_for("document.querySelector('[aria-label=\"Releases\"] .chat-sidebar__count')"
                    "?.textContent.includes('learning')");
    chat().click_in(kDialog, "Close");
    click("[aria-label=\"Releases menu\"]");
    chat().click_in("[aria-label='Releases'] [role=menu]", "New chat");
    chat().wait_for("document.querySelector('[aria-label=\"Releases\"] .chat-sidebar__count')"
                    "?.textContent.startsWith('1')");
    // Exactly one conversation may be filed in a folder. Its id is then used to wait until that
    // chat is the current page, so that the rules are not sent from another chat.
    const Json filed = chat().sql("SELECT id FROM conversations WHERE folder_id IS NOT NULL");
    ASSERT_EQ(filed.size(), 1U) << filed;
    chat().wait_for(fmt::format("document.querySelector('[aria-current=page]"
                                "[data-conversation-id=\"{}\"]') !== null",
                                filed[0]["id"].get<std::string>()));

    chat().send_and_wait_for_answer(kRules, "Noted.");
    open_folder_memory();
    // Two rules plus one fact give 3. This has to be a wait, since the suggestions come after the
    // answer; once the count shows, the next two texts are checked at once.
    chat().wait_for(dialog_shows("3 suggestions wait for review."));
    EXPECT_TRUE(evaluate(fmt::format("return {};", dialog_shows("Deployment region: eu-west-1 for "
                                                                "every service"))));
    EXPECT_TRUE(evaluate(fmt::format("return {};", dialog_shows("Release notes live in the docs "
                                                                "folder"))));
    chat().wait_for(dialog_shows("Keeps future chats inside a known boundary."));
    // The selector narrows the click to the constraint's own entry, as each suggestion may offer
    // the same button. Accepting it takes the count from 3 to 2.
    chat().click_in(".folder-memory__inbox li[data-kind=constraint]", "Accept");
    chat().wait_for(dialog_shows("2 suggestions wait for review."));
    chat().wait_for("document.querySelector('.folder-memory__items li[data-kind=constraint] "
                    ".folder-memory__item')?.innerText === "
                    "'Constraint: Never deploy to production on a Friday'");

    // The folder is joined by name alone, not by its pack, so a revision of any pack would add a
    // row. One row therefore means that accepting wrote a single revision in the whole database,
    // and folder_pack, 1 or 0, tells whether it belongs to the folder's default pack.
    const Json revisions =
        chat().sql("SELECT r.revision_number, r.revision_reason, p.title, "
                   "json_extract(r.state_json, '$.constraints[0].value') AS rule, "
                   "json_extract(r.state_json, '$.constraints[0].note') AS note, "
                   "json_extract(r.state_json, '$.durable_summary') AS summary, "
                   "p.id = f.default_pack_id AS folder_pack "
                   "FROM memory_pack_revisions r JOIN memory_packs p ON p.id = r.pack_id "
                   "JOIN chat_folders f ON f.name = 'Releases'");
    ASSERT_EQ(revisions.size(), 1U) << revisions;
    EXPECT_EQ(revisions[0]["revision_number"], 1);
    EXPECT_EQ(revisions[0]["revision_reason"], "folder-memory-candidate");
    EXPECT_EQ(revisions[0]["title"], "Releases Folder Memory");
    EXPECT_EQ(revisions[0]["rule"], "Never deploy to production on a Friday");
    EXPECT_EQ(revisions[0]["summary"], "Shared context collected for the Releases folder.");
    EXPECT_EQ(revisions[0]["folder_pack"], 1);
    EXPECT_TRUE(revisions[0]["note"].get<std::string>().starts_with("Collected from "))
        << revisions[0];
    // The two suggestions left alone must still be pending, so the accepted constraint is the only
    // row.
    EXPECT_EQ(chat().sql("SELECT kind || ' ' || status AS candidate FROM folder_memory_candidates "
                         "WHERE status <> 'pending'"),
              Json::parse(R"([{"candidate":"constraint accepted"}])"));
}

} // namespace
} // namespace tarn::e2e
