// Items an extension places in the window's title bar and composer run its commands when the user
// clicks them: the answer's message shows as a toast, an answer that opens a dialog opens it, one
// that writes into the composer writes there, and a command that fails shows its error while the
// other items keep working. Items the extension's code places while it runs show the same way and
// follow its updates, those its views make included.
#include <string>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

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
    Json manifest = test_manifest("com.example.notebar", "Note bar", "Counts notes.",
                                  Json::array({"ui.titleBar", "ui.composerInline", "ui.dialog", "composer.write"}));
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

    const auto item = [](const char* id) {
        return std::string(".main-header [data-item-id='com.example.notebar:titleBar:") + id + "']";
    };
    chat().wait_for("document.querySelectorAll('.main-header .extension-item').length === 3");
    chat().click_element(item("count"));
    chat().wait_for("document.querySelector('.toast__title')?.textContent === "
                    "'Counted 3 notes from the surface titleBar.'");

    chat().click_element(item("board"));
    chat().wait_for("document.querySelector('.surface--overlay h2')?.textContent === 'Note board'");
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay .surface__body').textContent;"),
              "Three notes today.");
    save_screenshot("extension-title-bar-item-dialog");
    chat().click_element(".surface__footer button:last-child");
    chat().wait_for("document.querySelectorAll('.surface').length === 0");

    // A failing command tells the user why; the items stay and still answer.
    chat().click_element(item("sync"));
    chat().wait_for("document.querySelector('.chat-error p')?.textContent.includes('The notes folder is missing.') === true");
    chat().click_element(item("count"));
    chat().wait_for("document.querySelectorAll('.toast').length === 2");

    chat().type("Buy milk");
    chat().click_element(".composer [data-item-id='com.example.notebar:composerInline:stamp']");
    chat().wait_for("document.querySelector('.composer textarea').value === 'Buy milk #notes'");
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
    store_installed_extension(chat(), test_manifest("com.example.livebar", "Live bar", "Counts notes live.",
                                                    Json::array({"ui.titleBar"})),
                              {{"main.js", kLiveMain}});
    reload();
    chat().wait_for_main_screen();

    const std::string item = ".main-header [data-item-id='com.example.livebar:titleBar:live']";
    chat().wait_for("document.querySelector(\"" + item + "\")?.textContent === 'Notes: 0'");
    EXPECT_EQ(evaluate("return document.querySelector(\"" + item + "\").title;"), "Count notes");

    chat().click_element(item);
    chat().wait_for("document.querySelector('.toast__title')?.textContent === 'Counted 1.'");
    chat().wait_for("document.querySelector(\"" + item + "\")?.textContent === 'Notes: 1'");
    EXPECT_EQ(evaluate("return document.querySelector(\"" + item + "\").title;"), "");

    chat().click_element(item);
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
    Json manifest = test_manifest("com.example.livebar", "Live bar", "Counts notes live.",
                                  Json::array({"ui.titleBar", "ui.fullView"}));
    manifest["contributes"] = Json::parse(
        R"JSON({"titleBarItems": [{"id": "board", "label": "Open board", "entry": "view.js"}]})JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kLiveMain}, {"view.js", kSeenView}});
    reload();
    chat().wait_for_main_screen();

    const std::string live = ".main-header [data-item-id='com.example.livebar:titleBar:live']";
    chat().wait_for("document.querySelector(\"" + live + "\")?.textContent === 'Notes: 0'");
    chat().click_element(".main-header [data-item-id='com.example.livebar:titleBar:board']");
    chat().wait_for("document.querySelector(\"" + live + "\")?.textContent === 'Notes: seen'");
}

} // namespace
} // namespace tarn::e2e
