// A slash command of an extension answers by opening one of its surfaces: the dialog shows with the
// extension's text. An answer that opens a surface kind the extension holds no permission for is
// refused whole: the window tells why and nothing opens.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kMain = R"JS(
export function activate() {
  return {
    run(command, input) {
      if (command === 'plan') {
        return {
          message: 'Plan opened.',
          actions: [{ type: 'openUi', kind: 'dialog',
                      request: { id: 'plan', title: 'Trip plan', body: 'Pack for ' + (input.args || 'nowhere') + '.' } }],
        };
      }
      if (command === 'side') {
        return { message: 'Side opened.', actions: [{ type: 'openUi', kind: 'drawer', request: { id: 'side', title: 'Side notes' } }] };
      }
      return null;
    },
  };
}
)JS";

class ExtensionCommandSurface : public ChatAppTest {};

TEST_F(ExtensionCommandSurface, SlashCommandOpensItsDialogAndAnUngrantedKindIsRefused) {
    const Json manifest = Json::parse(R"JSON({
      "manifestVersion": 1,
      "id": "com.example.planner",
      "name": "Planner",
      "version": "1.0.0",
      "description": "Plans trips.",
      "compatibility": {"extensionApi": "^1.0.0"},
      "entry": "main.js",
      "permissions": ["commands.provide", "ui.dialog"],
      "contributes": {
        "commands": [{"id": "plan", "command": "plan", "label": "Plan"},
                     {"id": "side", "command": "side", "label": "Side"}]
      }
    })JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});
    reload();
    chat().wait_for_main_screen();
    const std::size_t asked = chat_request_bodies().size();

    // Once the extension runs, the composer's "/" list offers its commands.
    chat().type("/pl");
    chat().wait_for("document.querySelector('.slash-browser')?.innerText.includes('/plan') === true");
    chat().send("/plan Oslo");
    chat().wait_for("document.querySelector('.surface--overlay h2')?.textContent === 'Trip plan'");
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay .surface__body').textContent;"),
              "Pack for Oslo.");
    save_screenshot("extension-command-dialog");
    chat().click_element(".surface__footer button:last-child");
    chat().wait_for("document.querySelectorAll('.surface').length === 0");
    // No chat is open yet: the command's message shows as the chat's notice.
    chat().wait_for("document.querySelector('.chat-error p')?.textContent === 'Plan opened.'");

    // A drawer needs ui.drawer, which the extension does not hold.
    chat().send("/side");
    chat().wait_for("document.querySelector('.chat-error p')?.textContent === 'Extension action requires ui.drawer.'");
    EXPECT_EQ(evaluate("return document.querySelectorAll('.surface').length;"), 0);
    EXPECT_EQ(chat_request_bodies().size(), asked);
}

} // namespace
} // namespace tarn::e2e
