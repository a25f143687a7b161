// The sidebar's rows as a user meets them, in a large and a small window: a chat's title keeps
// its width and takes a click while the row is hovered, its menu of actions fits the sidebar and
// is reached by keyboard without scrolling the sidebar sideways, and a folder's menu fits too,
// down to moving its chats to Unfiled as the folder goes.
#include <string>
#include <vector>

#include "in_reach.hpp"

namespace tarn::e2e {
namespace {

// The order matters: the folder test leaves its menu open at the last size and goes on from there,
// and one of its screenshots is named after that size.
constexpr WindowSize kSizes[] = {{1920, 1080}, {1024, 700}};

constexpr const char* kTab = "\xEE\x80\x84";    // U+E004
constexpr const char* kEnter = "\xEE\x80\x87";  // U+E007
constexpr const char* kEscape = "\xEE\x80\x8C"; // U+E00C

struct StoredChat {
    std::string id;
    std::string title;
};

// The titles and ids are placed between single quotes in SQL without escaping, so they must not
// contain an apostrophe.
const StoredChat kChats[] = {
    {"c-roof", "Quotes for replacing the garage roof before winter"},
    {"c-trip", "Packing list for the week in the mountains"},
};

// The rows of the chat in the sidebar; the first counts.
std::string row_of(const std::string& id) {
    // Selecting the row through the chat item inside it lets callers append a space and a further
    // selector, to reach the title, the menu button or the open menu of this chat alone.
    return fmt::format(".chat-sidebar__row:has([data-conversation-id=\"{}\"])", id);
}

class SidebarRows : public InReachTest {
protected:
    // Writes the session first, then the conversation that refers to it; both use the chat's id.
    // An empty folder becomes an unquoted NULL, which leaves the chat outside any folder. The rows
    // go straight to the database, so the tests call show_stored_chats afterwards to get them on
    // the page.
    void store_chat(const StoredChat& chat_row, std::string_view folder = {}) {
        chat().execute(
            fmt::format("INSERT INTO sessions (id, kind) VALUES ('{}', 'chat')", chat_row.id));
        chat().execute(fmt::format("INSERT INTO conversations (id, title, session_id, folder_id) "
                                   "VALUES ('{0}', '{1}', '{0}', {2})",
                                   chat_row.id, chat_row.title,
                                   folder.empty() ? "NULL" : fmt::format("'{}'", folder)));
    }

    // Reloads because the chats were written behind the page's back, then waits for each row, so
    // that later steps can measure and click them at once.
    void show_stored_chats() {
        reload();
        chat().wait_for_main_screen();
        for (const auto& stored : kChats) {
            chat().wait_for(
                fmt::format("document.querySelector({}) !== null", js(row_of(stored.id))));
        }
    }

    // The sidebar and the page have not scrolled sideways and cannot.
    void expect_no_sideways_scroll() {
        // The middle figure is the width by which the content exceeds the visible part: content of
        // 300 px in a 280 px sidebar would give 20. It catches a sidebar that could scroll even if
        // it has not done so yet.
        EXPECT_EQ(evaluate("const bar = document.querySelector('.chat-sidebar');"
                           " return [bar.scrollLeft, bar.scrollWidth - bar.clientWidth,"
                           " document.scrollingElement.scrollLeft];"),
                  Json::array({0, 0, 0}))
            << "the sidebar's scroll offset, its overflow, the page's scroll offset";
    }

    // Gives the id of the open chat, or an empty string when no sidebar item is marked as the
    // current page.
    std::string active_id() {
        const Json id = evaluate("return document.querySelector('.chat-sidebar__item"
                                 "[aria-current=page]')?.dataset.conversationId ?? null;");
        return id.is_string() ? id.get<std::string>() : "";
    }
};

TEST_F(SidebarRows, AHoveredChatKeepsItsTitleClickableAndItsMenuFitsTheSidebar) {
    for (const auto& stored : kChats) {
        store_chat(stored);
    }
    show_stored_chats();

    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        // A failed ASSERT inside a helper ends just that helper. The macro around the call ends
        // the test too, so later steps don't run in a window of the wrong size.
        ASSERT_NO_FATAL_FAILURE(resize(size));
        // Picks a chat that is not open, so that the click below has a change to show. If neither
        // is open at first, the first pass takes c-roof, and the second, finding c-roof open,
        // takes c-trip.
        const StoredChat& target = active_id() == kChats[0].id ? kChats[1] : kChats[0];
        const std::string row = row_of(target.id);

        // Hovered, the title keeps most of the row, and its menu button shows over its end.
        ASSERT_NO_FATAL_FAILURE(hover(row + " .chat-sidebar__item"));
        const std::string menu_button = fmt::format("[aria-label={}]", js(target.title + " menu"));
        // Checked while the mouse still rests on the title, since both the title and the button
        // have to be usable in the hovered state.
        expect_in_reach({row + " .chat-sidebar__item", row + " " + menu_button});
        // Compares the title's width with its row's: 200 px in a 250 px row gives 0.8 and passes,
        // while 180 px gives 0.72 and fails.
        const Json widths = evaluate(fmt::format(
            "const row = document.querySelector({});"
            " return row.querySelector('.chat-sidebar__item').getBoundingClientRect().width"
            " / row.getBoundingClientRect().width;",
            js(row)));
        EXPECT_GT(widths.get<double>(), 0.75) << "the hovered title is squeezed";

        // A click 40 px into the title opens the chat.
        ASSERT_NO_FATAL_FAILURE(click_from_left(row + " .chat-sidebar__item", 40));
        // The next pass reads the same mark through active_id to choose its chat, so the change
        // must have arrived before the loop goes on.
        chat().wait_for(
            fmt::format("document.querySelector({})?.getAttribute('aria-current') === 'page'",
                        js(row + " .chat-sidebar__item")));

        // Its menu holds every action inside the sidebar; Escape closes it.
        ASSERT_NO_FATAL_FAILURE(click_centre(row + " " + menu_button));
        expect_in_reach({
            fmt::format("[aria-label={}]", js("Rename " + target.title)),
            row + " [role=menu] button=Pin conversation",
            row + " [role=menu] button=Find related chats...",
            fmt::format("[aria-label={}]", js("Export " + target.title)),
            fmt::format("[aria-label={}]", js("Delete " + target.title)),
        });
        save_screenshot(fmt::format("sidebar-row-menu-{}x{}", size.width, size.height));
        // Measured with the menu open, as that is when its width could push the sidebar's content
        // past the edge.
        expect_no_sideways_scroll();
        // The menu has to be gone before the next pass, which resizes the window and hovers
        // another row.
        ASSERT_TRUE(driver().press_key(kEscape));
        chat().wait_for(
            fmt::format("document.querySelector({}) === null", js(row + " [role=menu]")));
    }
}

TEST_F(SidebarRows, TabbingToExportKeepsTheSidebarInPlace) {
    for (const auto& stored : kChats) {
        store_chat(stored);
    }
    show_stored_chats();
    const StoredChat& target = kChats[1];
    const std::string row = row_of(target.id);
    const std::string exporting = fmt::format("[aria-label={}]", js("Export " + target.title));

    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        // Parks the pointer in the bottom right corner, at 1919, 1079 in the large window, as
        // coordinates start at 0. Away from the rows, it cannot reveal the menu button by
        // hovering, so the keyboard has to reach it alone.
        ASSERT_TRUE(driver().move_mouse(size.width - 1, size.height - 1));
        // Focus on the title, as Tab leaves it there; then Tab, Enter and four more Tabs.
        evaluate(fmt::format("document.querySelector({}).focus(); return null;",
                             js(row + " .chat-sidebar__item")));
        ASSERT_TRUE(driver().press_key(kTab));
        // Enter acts on whatever has the focus, so the test first makes sure that Tab has reached
        // the menu button.
        chat().wait_for(fmt::format("document.activeElement?.getAttribute('aria-label') === {}",
                                    js(target.title + " menu")));
        ASSERT_TRUE(driver().press_key(kEnter));
        chat().wait_for(fmt::format("document.querySelector({}) !== null", js(exporting)));
        // The count depends on the menu's order: an action added or removed ahead of Export
        // changes how many presses are needed, and the wait below would then fail.
        for (int press = 0; press < 4; ++press) {
            ASSERT_TRUE(driver().press_key(kTab));
        }
        chat().wait_for(
            fmt::format("document.activeElement === document.querySelector({})", js(exporting)));
        // A browser scrolls a focused element into view, so a menu reaching past the sidebar's
        // edge would have moved the sidebar by now.
        expect_no_sideways_scroll();
        expect_in_reach({exporting});
        ASSERT_TRUE(driver().press_key(kEscape));
        chat().wait_for(fmt::format("document.querySelector({}) === null", js(exporting)));
        // Closing the menu hands the focus back to its button, so a keyboard user keeps their
        // place and the next pass starts from a closed menu.
        EXPECT_EQ(evaluate("return document.activeElement?.getAttribute('aria-label');"),
                  Json(target.title + " menu"));
    }
}

TEST_F(SidebarRows, AFoldersMenuFitsTheSidebarAndItsDeletionMovesItsChatsToUnfiled) {
    chat().execute("INSERT INTO chat_folders (id, name) VALUES ('f-read', 'Reading list')");
    // One chat goes into the folder and one stays outside, so the count in the deletion dialog
    // must be 1, not 2.
    store_chat(kChats[0], "f-read");
    store_chat(kChats[1]);
    show_stored_chats();
    const std::string scope = "[aria-label=\"Reading list\"] [role=menu]";

    for (const WindowSize size : kSizes) {
        SCOPED_TRACE(fmt::format("{}x{}", size.width, size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size));
        ASSERT_NO_FATAL_FAILURE(click_centre("[aria-label=\"Reading list menu\"]"));
        expect_in_reach({scope + " button=New chat", scope + " button=Rename",
                         scope + " button=Folder memory", scope + " button=Delete..."});
        expect_no_sideways_scroll();
        save_screenshot(fmt::format("sidebar-folder-menu-{}x{}", size.width, size.height));
        // Closes the menu after each size but the last, because the deletion below starts from the
        // open menu. Sizes are told apart by width, so the last one needs a width of its own.
        if (size.width != kSizes[std::size(kSizes) - 1].width) {
            ASSERT_TRUE(driver().press_key(kEscape));
            chat().wait_for(fmt::format("document.querySelector({}) === null", js(scope)));
        }
    }

    ASSERT_NO_FATAL_FAILURE(click_centre(scope + " button=Delete..."));
    chat().wait_for("document.querySelector('.folder-delete') !== null");
    // textContent joins the option's heading and its explanation without a space, hence
    // "UnfiledKeep".
    EXPECT_EQ(evaluate("return document.querySelector('.folder-delete label').textContent;"),
              Json("Move chats to UnfiledKeep 1 chats and remove the folder."));
    const std::string keep = ".folder-delete input[type=radio]";
    expect_in_reach({keep, ".folder-delete button=Delete folder"});
    save_screenshot("sidebar-folder-delete-1024x700");
    ASSERT_NO_FATAL_FAILURE(click_centre(keep));
    ASSERT_NO_FATAL_FAILURE(click_centre(".folder-delete button=Delete folder"));
    // Waits for both the dialog and the folder to leave the page before the database is read.
    chat().wait_for("document.querySelector('.folder-delete') === null"
                    " && document.querySelector('[aria-label=\"Reading list\"]') === null");
    // Two scalar subqueries give a single row: no folders remain, and c-roof, the chat that was
    // inside, has a null folder.
    EXPECT_EQ(unordered(chat().sql("SELECT (SELECT COUNT(*) FROM chat_folders) AS folders,"
                                   " (SELECT folder_id FROM conversations WHERE id = 'c-roof')"
                                   " AS folder")),
              unordered(Json::parse(R"([{"folders":0,"folder":null}])")));
}

} // namespace
} // namespace tarn::e2e
