// The Memory Bank screen on packs stored as the pack store writes them: found by a word of
// their content through the database's full-text index with the facts that hold it, their facts
// shown, added and edited, renamed, archived to the other side of the archived toggle, exported
// through the save dialog, deleted after the confirmation, and imported from a file chosen in the
// open dialog.
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "main_window.hpp"
#include "support/files.hpp"
#include "support/x11_window.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// Seeds packs straight into the database, then drives the page by clicks and typing and checks the
// outcome in the page, in SQL or in an exported file. The seeding covers four tables, because the
// screen reads a pack, its revision and its search entries separately. The page updates after a
// click has returned, so tests wait for a page condition before they read text or rows that the
// click changes. Tests evaluate kFormHelpers before any wait that uses window.__forms. The native
// file dialogs lie outside the page and are driven by X11 key presses instead.
class MemoryBank : public ChatAppTest {
protected:
    // Writes one pack with a single revision and a single fact. The arguments are pasted unescaped
    // into SQL, and the content into JSON as well, so they must hold no quotes or backslashes. The
    // id "pack-lisbon" gives the revision id "rev-pack-lisbon", which the pack row already names
    // as its current one.
    void store_pack(std::string_view id, std::string_view title, std::string_view content) {
        chat().execute(fmt::format(
            "INSERT INTO memory_packs (id, title, current_revision_id) VALUES ('{0}', '{1}', "
            "'rev-{0}')",
            id, title));
        // Doubled braces come out of fmt as single JSON braces. The fact's id f1 is what tests
        // later select as data-item=f1.
        chat().execute(fmt::format(
            "INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json, "
            "revision_reason) VALUES ('rev-{0}', '{0}', 1, '{{\"durable_summary\":\"Trip "
            "plans.\",\"facts\":[{{\"id\":\"f1\",\"key\":\"Destination\",\"value\":\"{2}\","
            "\"status\":\"current\"}}],\"tags\":[\"travel\"]}}', 'save-to-memory')",
            id, title, content));
        // The content is stored here as "Destination: Lisbon in October", the same "key: value"
        // form the screen shows for a fact.
        chat().execute(fmt::format(
            "INSERT INTO memory_pack_search_docs (pack_id, revision_id, title, summary, "
            "tags_json, content_text) VALUES ('{0}', 'rev-{0}', '{1}', 'Trip plans.', "
            "'[\"travel\"]', 'Destination: {2}')",
            id, title, content));
        // Must follow the insert above: it selects from that row, and without it would add nothing
        // and raise no error. Reusing the document's id as rowid ties the index entry to its
        // document. Tags go in as the plain word, not as the JSON array.
        chat().execute(fmt::format(
            "INSERT INTO memory_pack_fts (rowid, title, summary, tags, content_text) SELECT id, "
            "title, summary, 'travel', content_text FROM memory_pack_search_docs WHERE pack_id = "
            "'{0}'",
            id));
    }

    // Joins the titles in page order with '|', so one comparison checks their number, order and
    // text. With no rows it gives an empty string.
    std::string row_titles() {
        return evaluate("return [...document.querySelectorAll('.memory-bank__title')]"
                        ".map((title) => title.innerText).join('|');")
            .get<std::string>();
    }
};

TEST_F(MemoryBank, APacksHistoryShowsWhenEachRevisionWasMadeInLocalWords) {
    store_pack("pack-lisbon", "Autumn trip", "Lisbon in October");
    // Without a WHERE clause this sets every revision, which here is the one just stored. A fixed
    // time lets the checks below compare exact text.
    chat().execute("UPDATE memory_pack_revisions SET created_at = '2026-03-04T15:07:00.000Z'");
    evaluate(kFormHelpers);
    click(".main-header", "Memory");
    click("[data-pack=pack-lisbon]", "History");
    chat().wait_for("document.querySelector('.memory-bank__history time') !== null");
    const std::string shown =
        evaluate("return document.querySelector('.memory-bank__history li').innerText;");
    // Stops at the month because day and hour depend on the time zone: 15:07 UTC on 4 March can
    // already be 5 March locally, but is March everywhere.
    EXPECT_TRUE(shown.starts_with("Revision 1 · save-to-memory · Mar ")) << shown;
    EXPECT_EQ(shown.find("2026-03-04T"), std::string::npos) << shown;
    // The readable text is localised, while the element's dateTime attribute keeps the stored
    // value unchanged.
    EXPECT_EQ(evaluate("return document.querySelector('.memory-bank__history time').dateTime;"),
              "2026-03-04T15:07:00.000Z");
}

TEST_F(MemoryBank, APackIsFoundByAWordOfItsContentRenamedAndArchived) {
    store_pack("pack-lisbon", "Autumn trip", "Lisbon in October");
    store_pack("pack-oslo", "Winter trip", "Oslo in January");
    evaluate(kFormHelpers);

    click(".main-header", "Memory");
    chat().wait_for("document.querySelectorAll('.memory-bank__row').length === 2");
    save_guide_picture("memory");

    // The title "Autumn trip" lacks this word, so the hit has to come from the content. The lower
    // case also shows that the search ignores case.
    type("memory-query", "lisbon");
    click(".memory-bank__search", "Search");
    chat().wait_for("document.querySelectorAll('.memory-bank__row').length === 1");
    EXPECT_EQ(row_titles(), "Autumn trip");

    click("[data-pack=pack-lisbon]", "Rename");
    type("pack-title", "Lisbon weekend");
    click("[data-pack=pack-lisbon]", "Save");
    chat().wait_for("window.__forms.text('.memory-bank__title') === 'Lisbon weekend'");
    // The search document holds its own copy of the title, so a rename has to reach it as well as
    // the pack.
    EXPECT_EQ(chat().sql("SELECT title FROM memory_pack_search_docs WHERE pack_id = 'pack-lisbon'"),
              Json::parse(R"([{"title":"Lisbon weekend"}])"));

    click("[data-pack=pack-lisbon]", "Archive");
    // The query "lisbon" is still in force, which is why the text says "matching" and why the Oslo
    // pack doesn't appear.
    chat().wait_for(
        "window.__forms.text('.memory-bank__empty') === 'No matching memory packs found.'");
    EXPECT_EQ(chat().sql("SELECT archived FROM memory_packs WHERE id = 'pack-lisbon'"),
              Json::parse(R"([{"archived":1}])"));

    // The query stays in place while the list switches to archived packs, so the renamed pack
    // comes back alone.
    evaluate("document.querySelector('.memory-bank__search input[type=checkbox]').click()");
    chat().wait_for("window.__forms.text('.memory-bank__title') === 'Lisbon weekend'");
    EXPECT_NE(evaluate("return document.querySelector('[data-pack=pack-lisbon]').innerText;")
                  .get<std::string>()
                  .find("Restore"),
              std::string::npos);
}

TEST_F(MemoryBank, APacksFactsAreShownAddedEditedAndFoundByAWordInsideThem) {
    store_pack("pack-lisbon", "Autumn trip", "Lisbon in October");
    store_pack("pack-oslo", "Winter trip", "Oslo in January");
    evaluate(kFormHelpers);
    click(".main-header", "Memory");

    click("[data-pack=pack-lisbon]", "Contents");
    chat().wait_for("window.__forms.text('[data-pack=pack-lisbon] [data-kind=fact] h4') === 'Facts'");
    EXPECT_EQ(evaluate("return document.querySelector('[data-pack=pack-lisbon] "
                       "[data-item=f1] .memory-bank__item-text').innerText;"),
              "Destination: Lisbon in October");

    type("new-pack-item-key", "Dog");
    call("typeText", "new-pack-item-value", "Biscuit comes along");
    click("[data-pack=pack-lisbon] .memory-bank__items", "Add");
    // The count is limited to this pack's facts, so the Oslo pack can't contribute to it.
    chat().wait_for("document.querySelectorAll('[data-pack=pack-lisbon] "
                    "[data-kind=fact] .memory-bank__item').length === 2");
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('[data-pack=pack-lisbon] "
                       ".memory-bank__item-text')].map((item) => item.innerText).join('|');"),
              "Destination: Lisbon in October|Dog: Biscuit comes along");
    chat().wait_for("window.__forms.text('[data-pack=pack-lisbon] .memory-bank__revision') === "
                    "'Revision 2'");

    click("[data-pack=pack-lisbon] [data-item=f1]", "Edit");
    // Waits until the edit field exists and holds the old value before typing over it. While the
    // field is absent, `?.` yields undefined and the condition is simply false.
    chat().wait_for("document.querySelector('[name=pack-item-value]')?.value === "
                    "'Lisbon in October'");
    call("typeText", "pack-item-value", "Porto in November");
    click("[data-pack=pack-lisbon] [data-item=f1]", "Save");
    chat().wait_for("window.__forms.text('[data-pack=pack-lisbon] [data-item=f1] "
                    ".memory-bank__item-text') === 'Destination: Porto in November'");
    // Each change adds a revision and leaves the earlier ones: 1 is the seeded one, 2 the added
    // fact, 3 the edit.
    EXPECT_EQ(chat().sql("SELECT revision_number, revision_reason FROM memory_pack_revisions "
                         "WHERE pack_id = 'pack-lisbon' ORDER BY revision_number"),
              Json::parse(R"([{"revision_number":1,"revision_reason":"save-to-memory"},
                              {"revision_number":2,"revision_reason":"add-memory"},
                              {"revision_number":3,"revision_reason":"edit-memory"}])"));

    // An empty text is refused with its reason and nothing is written.
    click("[data-pack=pack-lisbon] .memory-bank__items", "Add");
    chat().wait_for("window.__forms.text('[data-pack=pack-lisbon] .memory-bank__items "
                    ".memory-bank__error') === 'Add something for this pack to remember.'");
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM memory_pack_revisions WHERE pack_id = "
                         "'pack-lisbon'"),
              Json::parse(R"([{"n":3}])"));

    // This word came in only with the added fact, so finding it shows that a change made on the
    // screen updates the index and that the later edit of f1 kept it there.
    type("memory-query", "Biscuit");
    click(".memory-bank__search", "Search");
    chat().wait_for("document.querySelectorAll('.memory-bank__row').length === 1");
    EXPECT_EQ(row_titles(), "Autumn trip");
    // The match list names the fact that holds the word, not the pack's first fact.
    EXPECT_EQ(evaluate("return document.querySelector('.memory-bank__matches li').innerText;"),
              "Dog: Biscuit comes along");
}

TEST_F(MemoryBank, APackIsExportedToTheFileTheDialogSuggestsAndDeletedAfterTheConfirmation) {
    store_pack("pack-lisbon", "Autumn trip", "Lisbon in October");
    evaluate(kFormHelpers);
    click(".main-header", "Memory");

    click("[data-pack=pack-lisbon]", "Export");
    {
        auto display = testing::X11Display::open(session().desktop().display());
        ASSERT_TRUE(display) << display.error();
        const auto dialog = wait_for_dialog(*display, "Save");
        ASSERT_TRUE(dialog) << dialog.error();
        // Return accepts the suggested folder and name unchanged, so the file read below tests the
        // suggestion itself.
        ASSERT_TRUE(display->press_keys(*dialog, {"Return"}));
    }
    // The notice marks the export as finished; reading the file earlier could find it missing or
    // incomplete.
    chat().wait_for("window.__forms.text('.memory-bank__notice') === 'Memory pack exported'");
    const auto home = invoke("get_home_dir");
    ASSERT_TRUE(home.ok) << home.value;
    const Json file = Json::parse(
        testing::read_file(fs::path(home.value.get<std::string>()) / "Autumn trip.vt.mem"));
    EXPECT_EQ(file["version"], 1);
    // Asserted rather than expected, because the lines below index the first pack.
    ASSERT_EQ(file["packs"].size(), 1U) << file;
    EXPECT_EQ(file["packs"][0]["title"], "Autumn trip");
    EXPECT_EQ(file["packs"][0]["revisions"][0]["state"]["facts"][0]["value"], "Lisbon in October");

    click("[data-pack=pack-lisbon]", "Delete…");
    // The comparison with true turns the undefined of a panel not yet shown into a plain false.
    chat().wait_for("window.__forms.text('.memory-bank__confirm')?.startsWith('Delete \"Autumn "
                    "trip\"? Its revisions and mounts are removed as well.') === true");
    // Scoped to the confirmation panel; the pack's own button, with the ellipsis, only opens it.
    click(".memory-bank__confirm", "Delete");
    chat().wait_for("window.__forms.text('.memory-bank__empty') === 'No memory packs found.'");
    // Only one pack was stored, so an empty table means its search document went with it.
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM memory_pack_search_docs"),
              Json::parse(R"([{"n":0}])"));
}

TEST_F(MemoryBank, PacksAreImportedFromTheFileChosenInTheOpenDialog) {
    const auto home = invoke("get_home_dir");
    ASSERT_TRUE(home.ok) << home.value;
    // The file must exist before the dialog is asked for it. Its fact has no id and it carries no
    // search text, unlike the seeded packs.
    testing::write_file(fs::path(home.value.get<std::string>()) / "trip.vt.mem", R"({
  "version": 1,
  "packs": [{"id": "pack-imported", "title": "<b>Imported</b> trip", "archived": false,
    "revisions": [{"id": "rev-imported", "revisionNumber": 1,
      "state": {"durable_summary": "Trip plans.",
        "facts": [{"key": "Destination", "value": "Lisbon in October"}]}}]}]
})");
    evaluate(kFormHelpers);
    click(".main-header", "Memory");
    chat().wait_for("window.__forms.text('.memory-bank__empty') === 'No memory packs found.'");

    click(".memory-bank__search", "Import…");
    {
        auto display = testing::X11Display::open(session().desktop().display());
        ASSERT_TRUE(display) << display.error();
        const auto chosen =
            press_until_closed(*display, "Import memory packs", home_file_keys("trip.vt.mem"));
        ASSERT_TRUE(chosen) << chosen.error();
    }
    chat().wait_for("window.__forms.text('.memory-bank__notice') === 'Imported 1 memory pack.'");
    // Markup in a pack's title shows as its text.
    EXPECT_EQ(row_titles(), "<b>Imported</b> trip");

    // The word occurs only in the fact's value, so a hit shows that the import indexed the pack's
    // content.
    type("memory-query", "october");
    click(".memory-bank__search", "Search");
    chat().wait_for("document.querySelector('.memory-bank__revision')?.innerText === 'Revision 1'");
    EXPECT_EQ(row_titles(), "<b>Imported</b> trip");
}

} // namespace
} // namespace tarn::e2e
