// Items an extension places in the window (title bar, composer, toolbox, status bar, empty chat,
// workspace bar, around messages) run its commands when the user clicks them: the answer's message
// shows as a toast, an answer that opens a dialog opens it, one that writes into the composer writes
// there, and a command that fails shows its error while the other items keep working. Items the
// extension's code places while it runs show the same way and follow its updates, those its views
// make included.
#include <filesystem>
#include <string>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"
#include "project_folder.hpp"
#include "scripted_tool_turns.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

// Installs small extensions whose scripts and manifests are held in the strings here, reloads the
// window, clicks the items and reads the outcome from the page. An item is found by its
// data-item-id, which joins the extension's id, the surface and the item's own id. A click leads
// to run() in the extension's main script, to a view script named by the item's "entry", or to
// both. Answers arrive some time after the click, so the tests wait for a visible result before
// the next step that relies on it.
constexpr const char* kMain = R"JS(
export function activate() {
  return {
    run(command, input) {
      if (command === 'count') return 'Counted 3 notes from the ' + input.source + ' ' + input.surface + '.';
      if (command === 'board') {
        return { actions: [{ type: 'openUi', kind: 'dialog', request: { id: 'board', title: 'Note board', body: 'Three notes today.' } }] };
      }
      if (command === 'stamp') return { actions: [{ type: 'insertComposerText', text: ' #notes', mode: 'append' }] };
      throw new Error('The notes folder is missing.');
    },
  };
}
)JS";

class ExtensionItems : public ChatAppTest {};

TEST_F(ExtensionItems, ClickingAnItemRunsItsCommandAndShowsTheAnswer) {
    // Two permissions are for the places the items stand in; ui.dialog and composer.write are for
    // what the answers do, opening the board and adding the tag.
    Json manifest = test_manifest("com.example.notebar", "Note bar", "Counts notes.",
                                  Json::array({"ui.titleBar", "ui.composerInline", "ui.dialog", "composer.write"}));
    // kMain has no branch for "sync", so that command falls through to the throw and serves as the
    // failing one.
    manifest["contributes"] = Json::parse(R"JSON({
      "titleBarItems": [
        {"id": "count", "label": "Count notes", "command": "count"},
        {"id": "board", "label": "Note board", "command": "board"},
        {"id": "sync", "label": "Sync notes", "command": "sync"}
      ],
      "composerInlineItems": [{"id": "stamp", "label": "Tag as notes", "command": "stamp"}]
    })JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});
    reload();
    chat().wait_for_main_screen();

    // The selector quotes its attribute value with single quotes and covers the title bar alone.
    const auto item = [](const char* id) {
        return std::string(".main-header [data-item-id='com.example.notebar:titleBar:") + id + "']";
    };
    // The items appear once the extension has been loaded, so the first click has to wait for
    // them. Exactly three also means that the composer's item is not in the header.
    chat().wait_for("document.querySelectorAll('.main-header .extension-item').length === 3");
    chat().click_element(item("count"));
    // The sentence is put together from the command's input: source is "surface" and surface is
    // "titleBar".
    chat().wait_for("document.querySelector('.toast__title')?.textContent === "
                    "'Counted 3 notes from the surface titleBar.'");

    chat().click_element(item("board"));
    chat().wait_for("document.querySelector('.surface--overlay h2')?.textContent === 'Note board'");
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay .surface__body').textContent;"),
              "Three notes today.");
    save_screenshot("extension-title-bar-item-dialog");
    // The dialog is closed again so that the header's items can be clicked next.
    chat().click_element(".surface__footer button:last-child");
    chat().wait_for("document.querySelectorAll('.surface').length === 0");

    // A failing command tells the user why; the items stay and still answer.
    chat().click_element(item("sync"));
    // Looks for the thrown text within the notice, which leaves room for other words around it.
    chat().wait_for("document.querySelector('.chat-error p')?.textContent.includes('The notes folder is missing.') === true");
    chat().click_element(item("count"));
    // The toast of the first click is still up and this click adds the second; neither the dialog
    // nor the failure made one.
    chat().wait_for("document.querySelectorAll('.toast').length === 2");

    chat().type("Buy milk");
    chat().click_element(".composer [data-item-id='com.example.notebar:composerInline:stamp']");
    // Append mode keeps what the user typed. The space between the two parts comes from the
    // inserted text itself.
    chat().wait_for("document.querySelector('.composer textarea').value === 'Buy milk #notes'");
}

// The message commands report what they were given: "save" names the role and tells whether a
// message id came along, "quote" names the role alone. The other commands answer with a toast text
// or a change to the composer.
constexpr const char* kPlacesMain = R"JS(
export function activate() {
  return {
    run(command, input) {
      if (command === 'sync') return 'Synced 2 notes.';
      if (command === 'ideas') return { actions: [{ type: 'setComposerText', text: 'Summarise my notes' }] };
      if (command === 'stamp') return { actions: [{ type: 'insertComposerText', text: ' #notes', mode: 'append' }] };
      if (command === 'save') return 'Saved the ' + input.messageRole + ' message ' + (input.messageId ? 'by its id' : 'without an id') + '.';
      if (command === 'quote') return 'Quoted the ' + input.messageRole + '.';
      if (command === 'index') return 'Indexed 4 notes.';
      return null;
    },
  };
}
)JS";

// The "when" conditions decide where an item shows: "save" at assistant messages, "quote" at user
// messages, "ideas" while the chat is empty or none is active. "quote" asks to stand before its
// message; "save" names no place and comes after it. The summary and action label of "save" are
// shown on a card.
constexpr const char* kPlaces = R"JSON({
  "statusBarPills": [{"id": "sync", "label": "Notes synced", "badge": 2, "tone": "success", "command": "sync"}],
  "emptyPillItems": [{"id": "ideas", "label": "Start from a note", "command": "ideas", "when": "chat.empty || !chat.active"}],
  "toolboxItems": [{"id": "stamp", "label": "Tag as notes", "command": "stamp"}],
  "workspaceItems": [{"id": "index", "label": "Index notes", "command": "index"}],
  "messageInlineItems": [
    {"id": "save", "label": "Save to notes", "summary": "Keeps this answer in your notes.", "actionLabel": "Save answer",
     "command": "save", "when": "message.assistant"},
    {"id": "quote", "label": "Quote", "command": "quote", "placement": "message.before", "when": "message.user"}
  ]
})JSON";

class ExtensionPlaces : public ExtensionItems {
protected:
    // Each kind of item in kPlaces needs its own ui permission, and composer.write covers the
    // commands that change the composer. The items may still be missing when this returns, so
    // callers wait for what they need.
    void install_places() {
        Json manifest = test_manifest("com.example.notebar", "Note bar", "Keeps notes.",
                                      Json::array({"ui.statusBar", "ui.emptyPill", "ui.toolbox", "ui.workspace",
                                                   "ui.messageInline", "composer.write"}));
        manifest["contributes"] = Json::parse(kPlaces);
        store_installed_extension(chat(), manifest, {{"main.js", kPlacesMain}});
        reload();
        chat().wait_for_main_screen();
    }

    // The surface is the name used in the id, not the manifest's key: the pill under
    // statusBarPills is found with "statusBar". The result contains single quotes, so script text
    // around it has to use double quotes.
    static std::string item(const char* surface, const char* id) {
        return std::string("[data-item-id='com.example.notebar:") + surface + ":" + id + "']";
    }

    // Searches all toasts, as those of earlier clicks may still be showing. The text goes into a
    // single-quoted script string and so must hold no single quote.
    void wait_for_toast(const std::string& text) {
        chat().wait_for("[...document.querySelectorAll('.toast__title')].some((toast) => toast.textContent === '" +
                        text + "')");
    }
};

TEST_F(ExtensionPlaces, PillsToolboxAndItemsAroundMessagesRunTheirCommands) {
    install_places();

    const std::string pill = ".status-bar " + item("statusBar", "sync");
    // The label and the badge follow each other without a space in the text: "Notes synced" and 2.
    chat().wait_for("document.querySelector(\"" + pill + "\")?.textContent === 'Notes synced2'");
    // The item's tone "success" becomes a class. Passing the selector as an argument spares
    // quoting it inside the script.
    EXPECT_EQ(evaluate("return document.querySelector(arguments[0]).classList.contains('extension-item--success');",
                       Json::array({pill})),
              true);

    // The empty chat offers its pill; clicking it writes into the composer.
    chat().click_element(".message-list " + item("emptyPill", "ideas"));
    // Unlike the append of "stamp", this command sets the composer's whole text.
    chat().wait_for("document.querySelector('.composer textarea').value === 'Summarise my notes'");

    // The toolbox lists its items in a menu by the composer.
    EXPECT_EQ(evaluate("return document.querySelector('.toolbox [role=menu]') === null;"), true);
    chat().click_element(".composer .toolbox__toggle");
    chat().click_element(".toolbox [role=menu] " + item("toolbox", "stamp"));
    // The tag lands behind the text the pill wrote, so this step depends on the one before it.
    chat().wait_for("document.querySelector('.composer textarea').value === 'Summarise my notes #notes'");
    // Choosing an entry closes the menu.
    EXPECT_EQ(evaluate("return document.querySelector('.toolbox [role=menu]') === null;"), true);

    // While the answer is written nothing stands after it; the user's message has its item before it.
    testing::ScriptedReply stalled = streamed_reply({"Brewing", " tea"});
    // The reply stops partway and stays unfinished, so the checks on a half-written answer do not
    // race against its end.
    stalled.stall_after_events = 2;
    provider().set_reply("fake-chat", stalled);
    chat().send("Make tea");
    // Once the first piece is on the page the answer has surely begun, which gives the check for
    // missing items after it a meaning.
    chat().wait_for("document.querySelector('.message--assistant')?.textContent.includes('Brewing')");
    chat().wait_for("document.querySelector('.message--user')?.previousElementSibling?.matches('.message-items--before') === true");
    EXPECT_EQ(evaluate("return document.querySelectorAll('.message-items--after').length;"), 0);
    // The chat now has messages and is active, so the condition of "ideas" no longer holds.
    EXPECT_EQ(evaluate("return document.querySelectorAll('.extension-items--emptyPill').length;"), 0);

    // The stalled reply would not finish by itself; stopping it ends the turn, and only then may
    // the card appear.
    chat().click_in(".composer", "Stop");
    chat().wait_for_idle();
    // Matches items placed directly after an assistant message. It holds no single quote, so it
    // can stand inside the single-quoted script strings below.
    const std::string card = ".message--assistant + .message-items--after .extension-card";
    chat().wait_for("document.querySelector('" + card + " .extension-card__summary')?.textContent === "
                    "'Keeps this answer in your notes.'");
    EXPECT_EQ(evaluate("return document.querySelector('" + card + " .extension-card__title').textContent;"),
              "Save to notes");
    // "save" is limited to assistant messages, so nothing follows the user's.
    EXPECT_EQ(evaluate("return document.querySelectorAll('.message--user + .message-items--after').length;"), 0);
    save_screenshot("extension-items-around-messages");

    chat().click_element(card + " button");
    // The command was given a message id even though the answer was stopped early.
    wait_for_toast("Saved the assistant message by its id.");
    // The item before the user's message hands over that message's role, not the role of the
    // answer.
    chat().click_element(".message-items--before " + item("messageInline", "quote"));
    wait_for_toast("Quoted the user.");
    chat().click_element(pill);
    wait_for_toast("Synced 2 notes.");
}

TEST_F(ExtensionPlaces, WorkspaceItemsShowOnlyWhileAFolderIsOpen) {
    install_places();
    chat().wait_for("document.querySelector('.status-bar') !== null");
    // Checked before a folder is chosen, so that the item's later appearance can be put down to
    // the choice.
    EXPECT_EQ(evaluate("return document.querySelectorAll('.extension-items--workspace').length;"), 0);

    testing::TempDir home("vesk-notes");
    // The folder lies inside the temporary directory, so that object has to live until the test
    // ends.
    const std::filesystem::path notes = home.path() / "notes";
    std::filesystem::create_directories(notes);
    choose_project_folder(chat(), notes);
    chat().click_element(".chat-main__bar " + item("workspace", "index"));
    wait_for_toast("Indexed 4 notes.");

    // A new chat has no project folder: no workspace is open there.
    chat().click_in(".chat-sidebar", "New chat");
    // Waits until the picker shows that the new chat has no folder; checked sooner, the item of
    // the previous chat could still be there.
    chat().wait_for("document.querySelector('.workspace-picker__none')?.textContent === 'Not chosen yet'");
    EXPECT_EQ(evaluate("return document.querySelectorAll('.extension-items--workspace').length;"), 0);
}

// The board's command prepares until the user releases it; the locked board's command fails.
constexpr const char* kBoardMain = R"JS(
let release = null;
export function activate() {
  return {
    run(command) {
      if (command === 'prepare') return new Promise((done) => { release = () => done(null); });
      if (command === 'release') { release?.(); return null; }
      throw new Error('The board is locked.');
    },
  };
}
)JS";

// Gives the view something to show; the test checks that the view's frame appears, not this text.
constexpr const char* kBoardView = R"JS(
export function render() { return 'Board ready'; }
)JS";

// Both workspace items name a command and a view. The view's place is taken at the click, but its
// frame appears only after the command has finished.
TEST_F(ExtensionPlaces, AWorkspaceItemShowsItsViewLoadingWhileItsCommandPrepares) {
    Json manifest = test_manifest("com.example.notebar", "Note bar", "Keeps notes.",
                                  Json::array({"ui.workspace", "ui.fullView", "ui.titleBar"}));
    // "prepare" stays pending until "release" runs. The release item is in the title bar, where it
    // can be clicked while the loading view is open. "fail" has no branch in kBoardMain and ends
    // in the throw.
    manifest["contributes"] = Json::parse(R"JSON({
      "workspaceItems": [
        {"id": "board", "label": "Open board", "command": "prepare", "entry": "view.js"},
        {"id": "locked", "label": "Locked board", "command": "fail", "entry": "view.js"}
      ],
      "titleBarItems": [{"id": "release", "label": "Release board", "command": "release"}]
    })JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kBoardMain}, {"view.js", kBoardView}});
    reload();
    chat().wait_for_main_screen();
    testing::TempDir home("vesk-notes");
    const std::filesystem::path notes = home.path() / "notes";
    std::filesystem::create_directories(notes);
    choose_project_folder(chat(), notes);
    chat().wait_for("document.querySelectorAll('.chat-main__bar .extension-item').length === 2");

    chat().click_element(".chat-main__bar " + item("workspace", "board"));
    // While the command runs, the view shows the label of the clicked item.
    chat().wait_for("document.querySelector('.surface--full-view .surface-view--loading')?.textContent === 'Open board'");
    // Resolves the promise "prepare" is waiting on, which lets the view go on.
    chat().click_element(".main-header " + item("titleBar", "release"));
    chat().wait_for("document.querySelector('.surface--full-view iframe.surface-view') !== null");
    // A missing element comes back as null: the frame has replaced the loading text and does not
    // stand beside it.
    EXPECT_EQ(evaluate("return document.querySelector('.surface--full-view .surface-view--loading');"), nullptr);

    chat().click_element(".surface--full-view .surface__footer button:last-child");
    // The first board has to be gone before the locked one is clicked, or the last check could not
    // tell the two apart.
    chat().wait_for("document.querySelector('.surface--full-view') === null");

    // A command that fails takes its loading view away again and says why.
    chat().click_element(".chat-main__bar " + item("workspace", "locked"));
    // The error is awaited first. No view was open before the click either, so waiting for its
    // absence alone could pass before the command had run.
    chat().wait_for("document.querySelector('.chat-error p')?.textContent.includes('The board is locked.') === true");
    chat().wait_for("document.querySelector('.surface--full-view') === null");
}

// Places its title bar item when it starts; each click counts and renames the item.
constexpr const char* kLiveMain = R"JS(
let count = 0;
export async function activate(vesk) {
  await vesk.ui.registerTitleBarItem({ id: 'live', label: 'Notes: 0', command: 'count', tooltip: 'Count notes' });
  return {
    async run(command) {
      count += 1;
      await vesk.ui.update({ surface: 'titleBar', id: 'live', label: 'Notes: ' + count, tooltip: null });
      return 'Counted ' + count + '.';
    },
  };
}
)JS";

TEST_F(ExtensionItems, AnItemPlacedByTheExtensionsCodeShowsItsUpdates) {
    // The manifest contributes no items, so the one found below can come only from the call in
    // activate().
    store_installed_extension(chat(), test_manifest("com.example.livebar", "Live bar", "Counts notes live.",
                                                    Json::array({"ui.titleBar"})),
                              {{"main.js", kLiveMain}});
    reload();
    chat().wait_for_main_screen();

    const std::string item = ".main-header [data-item-id='com.example.livebar:titleBar:live']";
    chat().wait_for("document.querySelector(\"" + item + "\")?.textContent === 'Notes: 0'");
    // The tooltip given at registration is the element's title.
    EXPECT_EQ(evaluate("return document.querySelector(\"" + item + "\").title;"), "Count notes");

    chat().click_element(item);
    chat().wait_for("document.querySelector('.toast__title')?.textContent === 'Counted 1.'");
    // The command updates the label before it returns its toast text, yet the page is given time
    // to show both.
    chat().wait_for("document.querySelector(\"" + item + "\")?.textContent === 'Notes: 1'");
    // The update sends null as tooltip, which takes the title away.
    EXPECT_EQ(evaluate("return document.querySelector(\"" + item + "\").title;"), "");

    chat().click_element(item);
    // The counter lives in the extension's module and keeps its value between clicks, so the
    // second click makes it 2.
    chat().wait_for("document.querySelector(\"" + item + "\")?.textContent === 'Notes: 2'");
    save_screenshot("extension-run-time-title-bar-item");
}

// The board's view marks the notes seen on the item the extension's code placed.
constexpr const char* kSeenView = R"JS(
export async function mount({ root, vesk }) {
  const answer = await vesk.ui.update({ surface: 'titleBar', id: 'live', label: 'Notes: seen' });
  root.textContent = answer.updated ? 'Board open' : 'Nothing updated';
}
)JS";

TEST_F(ExtensionItems, AViewUpdatesAnItemTheExtensionsCodePlaced) {
    // The view needs ui.fullView; the item placed by code and the one from the manifest share
    // ui.titleBar.
    Json manifest = test_manifest("com.example.livebar", "Live bar", "Counts notes live.",
                                  Json::array({"ui.titleBar", "ui.fullView"}));
    // This item has an entry and no command, so a click opens the view without calling run(). It
    // stands in the title bar beside the item registered by kLiveMain.
    manifest["contributes"] = Json::parse(
        R"JSON({"titleBarItems": [{"id": "board", "label": "Open board", "entry": "view.js"}]})JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kLiveMain}, {"view.js", kSeenView}});
    reload();
    chat().wait_for_main_screen();

    const std::string live = ".main-header [data-item-id='com.example.livebar:titleBar:live']";
    // The item must be in place before the view opens, as the view updates an item that already
    // exists and does not create one.
    chat().wait_for("document.querySelector(\"" + live + "\")?.textContent === 'Notes: 0'");
    chat().click_element(".main-header [data-item-id='com.example.livebar:titleBar:board']");
    // The new label shows in the main window's header, though the update was made from inside the
    // view. It cannot come from run(), which would write a number.
    chat().wait_for("document.querySelector(\"" + live + "\")?.textContent === 'Notes: seen'");
}

} // namespace
} // namespace tarn::e2e
