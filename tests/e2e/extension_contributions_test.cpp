// What an enabled extension adds to the window, and how disabling it takes all of it away: a tool
// the model calls, a slash command typed in the composer and a colour theme chosen in Settings.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "platform/encoding/base64.hpp"

namespace tarn::e2e {
namespace {

using testing::ScriptedReply;
using testing::ScriptedToolCall;

// Writes an extension's package index, its one file and its registry record straight into the
// settings table, reloads the window and then drives one chat through the enabled and the disabled
// state. Scripted provider replies play the model, and the recorded chat request bodies show what
// reached it. That record and the transcript grow through the whole test, so the expected totals
// of 2, 2, 4 and 5 requests hold only in this order of steps.
constexpr const char* kNow = "2026-01-02T03:04:05.000Z";
// Also written out inside kThemeId and the manifest text, so the three have to change together.
constexpr const char* kId = "com.example.kit";
// The value of the theme's option in Settings: "extension", the extension's id and the theme's own
// id "ember", joined by colons.
constexpr const char* kThemeId = "extension:com.example.kit:ember";

// Serves the tool and the slash command through one run(), told apart by the command name.
// Counting splits at single spaces, so "one two three" gives "words: 3".
constexpr const char* kMain = R"JS(
export function activate() {
  return {
    run(command, input) {
      if (command === 'count') return { content: 'words: ' + String(input.text).split(' ').length };
      if (command === 'greet') return { message: 'Hello from the kit, ' + (input.args || 'stranger') + '.' };
      return null;
    },
  };
}
)JS";

// Each contribution has its matching permission. The tool has two names: the model calls it
// count_words, while its "command" entry leads to the "count" branch of run() in kMain.
Json manifest() {
    return Json::parse(R"JSON({
      "manifestVersion": 1,
      "id": "com.example.kit",
      "name": "Kit",
      "version": "1.0.0",
      "description": "A test extension.",
      "compatibility": {"extensionApi": "^1.0.0"},
      "entry": "main.js",
      "permissions": ["commands.provide", "themes.provide", "tools.provide"],
      "contributes": {
        "commands": [{"id": "greet", "command": "greet", "label": "Greet", "argumentHint": "<name>"}],
        "themes": [{"id": "ember", "name": "Ember", "tokens": {"color.background": "rgb(1, 2, 3)"}}],
        "tools": [{"id": "count", "name": "count_words", "description": "Counts the words of a text.",
                   "command": "count",
                   "inputSchema": {"type": "object", "properties": {"text": {"type": "string"}}}}]
      }
    })JSON");
}

ScriptedReply text_reply(std::string text) {
    ScriptedReply reply;
    reply.text_deltas = {std::move(text)};
    return reply;
}

// The id returns as tool_call_id in the request that carries the tool's result, so each call in
// the test gets an id of its own to be found by. The arguments come as one piece of JSON text.
ScriptedReply count_call(std::string id) {
    ScriptedReply reply;
    reply.tool_calls = {ScriptedToolCall{
        .id = std::move(id), .name = "count_words", .argument_pieces = {R"({"text":"one two three"})"}}};
    return reply;
}

class ExtensionContributions : public ChatAppTest {
protected:
    // Stores the value as JSON text inside an SQL string literal. The key goes in as it stands, so
    // it must hold no single quote.
    void put_setting(const std::string& key, const Json& value) {
        std::string quoted;
        for (char c : to_json_text(value)) {
            quoted += c;
            // SQL writes a quote inside a literal as two: it's becomes it''s.
            if (c == '\'') quoted += '\'';
        }
        // A key that already has a row gets its value replaced instead of failing the insert.
        chat().execute(fmt::format("INSERT INTO settings (key, value) VALUES ('{}', '{}') ON "
                                   "CONFLICT(key) DO UPDATE SET value = excluded.value",
                                   key, quoted));
    }

    // The extension as installed and reviewed: enabled, every permission granted.
    void install() {
        const Json declared = manifest();
        Json grants = Json::array();
        // The grants are built from the manifest's own list, so a permission added there is
        // granted here as well.
        for (const auto& permission : declared["permissions"]) {
            grants.push_back({{"id", permission}, {"required", true}, {"source", "install"},
                              {"state", "granted"}, {"requestedAt", kNow}, {"updatedAt", kNow}});
        }
        const Json record = {{"id", kId},
                             {"manifest", declared},
                             {"enabled", true},
                             {"trustLevel", "local-unsigned"},
                             {"installSource", {{"kind", "zip"}}},
                             {"permissions", grants},
                             {"installedAt", kNow},
                             {"updatedAt", kNow},
                             {"packageUpdatedAt", kNow}};
        // One string supplies both byte counts and the encoded content, which keeps the index row
        // and the file row in agreement.
        const std::string main_js = kMain;
        put_setting(std::string("extensions.package.index.v1.") + kId,
                    {{"extensionId", kId},
                     {"storedAt", kNow},
                     {"totalBytes", main_js.size()},
                     {"files", Json::array({{{"path", "main.js"}, {"byteLength", main_js.size()}}})}});
        put_setting(std::string("extensions.package.file.v1.") + kId + ":main.js",
                    {{"extensionId", kId},
                     {"storedAt", kNow},
                     {"path", "main.js"},
                     {"dataBase64", platform::encoding::encode_base64(main_js)}});
        // Replaces the whole registry, leaving this extension as its single entry.
        put_setting("extensions.registry.v1",
                    {{"version", 1}, {"extensions", Json::array({record})}});
        // The reload comes after all three rows are written, so the fresh page starts with the
        // complete extension.
        reload();
        chat().wait_for_main_screen();
        // A reload drops whatever scripts had added to the page, so the form helpers go in after
        // it.
        evaluate(kFormHelpers);
    }

    // Sends the prompt; the tool call is allowed once when the window asks.
    void send_with_tool(std::string_view prompt, std::string_view answer) {
        chat().send(prompt);
        // Ends on the approval or on the answer, whichever comes first, so the helper also serves
        // a call that asks for no approval. Any assistant message containing the answer counts, so
        // each prompt needs an answer text not seen earlier in the chat.
        chat().wait_for(fmt::format(
            "document.querySelector('.tool-approval') !== null || "
            "[...document.querySelectorAll('.message--assistant')].some((m) => m.innerText.includes({}))",
            to_json_text(Json(std::string(answer)))));
        if (evaluate("return document.querySelector('.tool-approval') !== null;") == true) {
            chat().click_in(".tool-approval", "Allow Once");
        }
        // Returns at once when the first wait already ended on the answer.
        chat().wait_for(fmt::format(
            "[...document.querySelectorAll('.message--assistant')].some((m) => m.innerText.includes({}))",
            to_json_text(Json(std::string(answer)))));
        chat().wait_for_idle();
    }

    // Reads the value in force on the root element; the trim removes white space that a custom
    // property may keep around its value.
    std::string background() {
        return evaluate("return getComputedStyle(document.documentElement)"
                        ".getPropertyValue('--background').trim();")
            .get<std::string>();
    }

    // Looks among the options now on the page, so Settings has to be open for the result to mean
    // anything.
    bool theme_offered() {
        return evaluate(fmt::format("return [...document.querySelectorAll('select[name=theme_id] "
                                    "option')].some((o) => o.value === '{}');",
                                    kThemeId)) == true;
    }
};

TEST_F(ExtensionContributions, ToolCommandAndThemeWorkWhileEnabledAndAreGoneOnceDisabled) {
    install();
    // Once the extension platform has started, its theme is offered in Settings and colours the
    // window once chosen.
    click(".main-header", "Settings");
    chat().wait_for(fmt::format("document.querySelector('select[name=theme_id] option[value=\"{}\"]')"
                                "?.innerText === 'Ember (Kit)'",
                                kThemeId));
    call("choose", "theme_id", kThemeId);
    chat().wait_for("getComputedStyle(document.documentElement).getPropertyValue('--background')"
                    ".trim() === 'rgb(1, 2, 3)'");

    click(".main-header", "Settings");

    // The model calls the extension's tool; its answer from the worker goes back to the model.
    provider().set_replies("fake-chat", {count_call("call_count_1"), text_reply("Counted.")});
    send_with_tool("Count one two three", "Counted.");
    auto bodies = chat_request_bodies();
    // The first request was answered with the tool call; the second carries the tool's result
    // back.
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_NE(bodies[1].find("words: 3"), std::string::npos) << bodies[1];

    // The composer's "/" list offers its slash command, which runs and answers on a card without
    // the model.
    chat().type("/gr");
    // The second half needs no null check, as it runs only when the first has found the list.
    chat().wait_for("document.querySelector('.slash-browser')?.innerText.includes('Extension commands') "
                    "&& document.querySelector('.slash-browser').innerText.includes('/greet')");
    chat().send("/greet Ada");
    chat().wait_for("document.querySelector('.command-reply[data-command=greet]')?.innerText"
                    ".includes('Hello from the kit, Ada.') === true");
    // Still the two requests of the tool turn: the command sent none.
    EXPECT_EQ(chat_request_bodies().size(), 2U);

    // Disabled on the Extensions screen, the extension leaves nothing behind.
    click(".main-header", "Extensions");
    click(".extension-card__actions", "Disable");
    // The button's change to "Enable" shows that the disabling went through before Settings is
    // looked at.
    chat().wait_for("document.querySelector('.extension-card__actions')?.innerText.includes('Enable')");
    click(".main-header", "Settings");
    chat().wait_for(fmt::format("![...document.querySelectorAll('select[name=theme_id] option')]"
                                ".some((o) => o.value === '{}')",
                                kThemeId));
    // The theme was chosen earlier and never unchosen, so the window itself has to stop using its
    // colours.
    EXPECT_NE(background(), "rgb(1, 2, 3)");
    EXPECT_FALSE(theme_offered());
    click(".main-header", "Settings");

    // The model still asks for the tool, which is no longer there.
    provider().set_replies("fake-chat", {count_call("call_count_2"), text_reply("No count.")});
    send_with_tool("Count again", "No count.");
    bodies = chat_request_bodies();
    // Two more requests, as the model gets an answer even to a call for a missing tool.
    ASSERT_EQ(bodies.size(), 4U);
    // Compared as raw JSON text, so the order of the two fields and the lack of spaces matter.
    EXPECT_NE(bodies[3].find(R"("tool_call_id":"call_count_2","content":"Unknown tool: count_words")"),
              std::string::npos)
        << bodies[3];

    // "/greet" is no command any more: the "/" list leaves it out and it goes to the model as typed.
    chat().type("/gr");
    EXPECT_EQ(evaluate("return document.querySelector('.slash-browser')?.innerText.includes('/greet') ?? false;"),
              false);
    chat().send("/greet Bob");
    // The three are the answers to both tool prompts and to this one; the card for "/greet Ada" is
    // not among them.
    chat().wait_for("document.querySelectorAll('.message--assistant').length === 3");
    chat().wait_for_idle();
    bodies = chat_request_bodies();
    // Two requests for each tool turn and one for the plain message.
    ASSERT_EQ(bodies.size(), 5U);
    EXPECT_NE(bodies[4].find("/greet Bob"), std::string::npos) << bodies[4];
    EXPECT_EQ(evaluate("return document.querySelector('.command-reply[data-command=greet]')"
                       "?.innerText.includes('Bob') ?? false;"),
              false);
}

} // namespace
} // namespace tarn::e2e
