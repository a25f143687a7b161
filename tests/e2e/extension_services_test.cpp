// An extension's code reaching the user's models and files in the real window: a slash command
// streams the chat model's answer to the extension's worker piece by piece, and another reads a
// file from the folder the user chose in the native dialog and nothing beside it.
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"
#include "project_folder.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMain = R"JS(
export function activate(vesk) {
  return {
    async run(command, input) {
      if (command === 'ask') {
        const events = [];
        const result = await vesk.models.stream({ prompt: 'Say hello to ' + input.args }, (event) => {
          events.push(event.type === 'text_delta' ? 'text:' + event.text : event.type);
        });
        await vesk.diagnostics.info('streamed', { events, text: result.text });
        return { message: 'Streamed: ' + result.text };
      }
      if (command === 'cancel') {
        let stream;
        const firstText = new Promise((resolve) => {
          stream = vesk.models.stream({ prompt: 'Keep talking' }, (event) => { if (event.type === 'text_delta') resolve(); });
        });
        await firstText;
        await stream.cancel();
        const result = await stream;
        return { message: 'Cancelled after: ' + result.text + ' (' + result.finishReason + ')' };
      }
      if (command === 'note') {
        const picked = await vesk.resources.pickFolder({ title: 'Choose the notes folder', defaultPath: input.args });
        const folder = picked.resources[0].path;
        const note = await vesk.resources.readText({ path: folder + '/note.txt' });
        let beside;
        try { await vesk.resources.readText({ path: folder + '/../outside.txt' }); beside = 'read'; }
        catch (error) { beside = error.code + ': ' + error.message; }
        return { message: 'Note: ' + note.text + ' | Beside: ' + beside };
      }
      return null;
    },
  };
}
)JS";

Json manifest() {
    return Json::parse(R"JSON({
      "manifestVersion": 1,
      "id": "com.example.reader",
      "name": "Reader",
      "version": "1.0.0",
      "description": "A test extension.",
      "compatibility": {"extensionApi": "^1.0.0"},
      "entry": "main.js",
      "permissions": ["commands.provide", "models.infer", "files.read"],
      "contributes": {
        "commands": [
          {"id": "stream-answer", "command": "ask", "label": "Stream an answer", "argumentHint": "<name>"},
          {"id": "stream-cancel", "command": "cancel", "label": "Cancel a stream"},
          {"id": "read-note", "command": "note", "label": "Read a note", "argumentHint": "<folder>"}
        ]
      }
    })JSON");
}

class ExtensionServices : public ChatAppTest {
protected:
    void install() {
        store_installed_extension(chat(), manifest(), {{"main.js", kMain}});
        reload();
        chat().wait_for_main_screen();
        evaluate(kFormHelpers);
        // The commands are there once the extension platform has started.
        chat().type("/stream");
        chat().wait_for(
            "document.querySelector('.slash-browser')?.innerText.includes('/stream-answer') === true");
    }

    // A command of a chat that has no conversation yet answers in the chat's notice.
    void wait_for_notice(std::string_view text) {
        chat().wait_for(fmt::format("document.querySelector('.chat-error')?.innerText.includes({}) === true",
                                    to_json_text(Json(std::string(text)))));
    }

    Json log_line(const std::string& message) {
        const auto rows = chat().sql(
            "SELECT value FROM settings WHERE key = 'extensions.logs.v1.com.example.reader:entries'");
        if (rows.empty()) return nullptr;
        for (const auto& entry : Json::parse(rows[0]["value"].get<std::string>())) {
            if (entry["message"] == message) return entry;
        }
        return nullptr;
    }
};

TEST_F(ExtensionServices, ACommandStreamsTheModelsAnswerAndReadsOnlyTheChosenFolder) {
    install();

    // The model's answer reaches the worker as it streams: a start, the text growing piece by
    // piece, and the end.
    provider().set_reply("fake-chat", streamed_reply({"Hello ", "there, ", "Ada."}));
    chat().send("/stream-answer Ada");
    wait_for_notice("Streamed: Hello there, Ada.");
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("Say hello to Ada"), std::string::npos) << bodies[0];
    const Json streamed = log_line("streamed");
    ASSERT_FALSE(streamed.is_null());
    EXPECT_EQ(streamed["data"]["text"], "Hello there, Ada.");
    const Json events = streamed["data"]["events"];
    ASSERT_GE(events.size(), 3U) << events;
    EXPECT_EQ(events.front(), "start") << events;
    EXPECT_EQ(events.back(), "complete") << events;
    EXPECT_EQ(events[events.size() - 2], "text:Hello there, Ada.") << events;

    // A stream the extension cancels settles with what came so far, though the model never
    // finishes its answer.
    testing::ScriptedReply endless;
    endless.text_deltas = {"Wait", "ing"};
    // The role chunk and "Wait", then nothing more.
    endless.stall_after_events = 2;
    provider().set_reply("fake-chat", endless);
    chat().send("/stream-cancel");
    wait_for_notice("Cancelled after: Wait (cancelled)");
    EXPECT_EQ(chat_request_bodies().size(), 2U);

    // The user chooses a folder in the native dialog; the extension reads a file in it and is
    // refused the file beside it.
    const fs::path home = session().desktop().home();
    const fs::path notes = home / "notes";
    fs::create_directories(notes);
    std::ofstream(notes / "note.txt") << "Buy milk";
    std::ofstream(home / "outside.txt") << "Not for extensions";
    accept_folder_dialog(session(), "Choose the notes folder",
                         [&] { chat().send("/read-note " + notes.string()); });
    wait_for_notice("Note: Buy milk | Beside: USER_ACTION_REQUIRED: Choose this file before reading it.");
    const auto grants = chat().sql(
        "SELECT value FROM settings WHERE key = 'extensions.file-access.v1.com.example.reader:resources'");
    ASSERT_EQ(grants.size(), 1U);
    EXPECT_EQ(Json::parse(grants[0]["value"].get<std::string>())["resources"][0]["path"], notes.string());
}

} // namespace
} // namespace tarn::e2e
