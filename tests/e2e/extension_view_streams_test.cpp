// A custom view streams the chat model's answer: the view sees the text grow piece by piece, and
// closing the view stops its stream although the model never finishes.
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

// Two title bar items open the same dialog view, which asks the model for a stream and reports
// back through diagnostics lines. The test never reads the view's text: it learns what happened by
// polling the settings table with entry_in until a wanted log or activity entry turns up. The
// first run streams a reply that finishes, and the second a reply that stalls until the view is
// closed. The second run's checks must tell its entries from those the first run left in the same
// lists.
constexpr const char* kId = "com.example.asker";

// run returns an action instead of opening the dialog itself. Any command other than 'ask' gets
// the second prompt, so the "long" item asks 'Keep talking'.
constexpr const char* kMain = R"JS(
export function activate() {
  return {
    run(command) {
      const prompt = command === 'ask' ? 'Say hello' : 'Keep talking';
      return { actions: [{ type: 'openUi', kind: 'dialog', request: { id: command, title: 'Answer', entry: 'ask.js', context: { prompt } } }] };
    },
  };
}
)JS";

// event.text holds the whole text so far, not the newest piece, which is why it replaces the shown
// text. 'first text' is logged during the stream, 'view streamed' only once the stream has
// resolved, so a stalled reply can leave the first line without the second.
constexpr const char* kView = R"JS(
export async function mount({ root, vesk, context }) {
  const events = [];
  root.textContent = 'Asking.';
  const result = await vesk.models.stream({ prompt: context.prompt }, async (event) => {
    events.push(event.type === 'text_delta' ? 'text:' + event.text : event.type);
    if (event.type === 'text_delta') {
      root.textContent = event.text;
      if (events.filter((seen) => seen.startsWith('text:')).length === 1) await vesk.diagnostics.info('first text', { text: event.text });
    }
  });
  await vesk.diagnostics.info('view streamed', { events, text: result.text });
}
)JS";

class ExtensionViewStreams : public ChatAppTest {
protected:
    // The entries of the extension's log or activity once one passes `wanted`.
    Json entry_in(const char* list, const std::function<bool(const Json&)>& wanted) {
        const auto query = fmt::format("SELECT value FROM settings WHERE key = 'extensions.{}.v1.{}:entries'", list, kId);
        // 400 tries with a 50 ms sleep give the entry at least 20 seconds to appear. A missing row
        // counts as not written yet.
        for (int tries = 0; tries < 400; ++tries) {
            const auto rows = chat().sql(query);
            if (!rows.empty()) {
                for (const auto& entry : Json::parse(rows[0]["value"].get<std::string>())) {
                    if (wanted(entry)) return entry;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        // ADD_FAILURE does not end the test, so callers assert is_object() before they index into
        // the result.
        ADD_FAILURE() << "nothing wanted in " << list << ": " << chat().sql(query);
        return nullptr;
    }
    Json log_line(const std::string& message) {
        return entry_in("logs", [&](const Json& entry) { return entry["message"] == message; });
    }
};

TEST_F(ExtensionViewStreams, AViewStreamsTheAnswerAndClosingItStopsTheStream) {
    Json manifest = test_manifest(kId, "Asker", "Asks the model in a view.",
                                  Json::array({"ui.titleBar", "ui.dialog", "models.infer"}));
    // Each command is what run receives, and each id is what the selectors below are built from:
    // "ask" becomes com.example.asker:titleBar:ask.
    manifest["contributes"] = Json::parse(R"JSON({
      "titleBarItems": [{"id": "ask", "label": "Ask", "command": "ask"},
                        {"id": "long", "label": "Keep asking", "command": "long"}]
    })JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kMain}, {"ask.js", kView}});
    reload();
    chat().wait_for_main_screen();
    const auto item = [](const char* id) {
        return fmt::format(".main-header [data-item-id='{}:titleBar:{}']", kId, id);
    };

    provider().set_reply("fake-chat", streamed_reply({"Hello ", "there, ", "Ada."}));
    chat().wait_for(fmt::format("document.querySelector(\"{}\") !== null", item("ask")));
    chat().click_element(item("ask"));
    const Json streamed = log_line("view streamed");
    ASSERT_TRUE(streamed.is_object());
    EXPECT_EQ(streamed["data"]["text"], "Hello there, Ada.");
    const Json events = streamed["data"]["events"];
    // The number of text events is left open; only start, some text and complete are required.
    // This check also keeps size() - 2 below from wrapping around.
    ASSERT_GE(events.size(), 3U) << events;
    EXPECT_EQ(events.front(), "start") << events;
    EXPECT_EQ(events[events.size() - 2], "text:Hello there, Ada.") << events;
    EXPECT_EQ(events.back(), "complete") << events;
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("Say hello"), std::string::npos) << bodies[0];
    chat().click_element(".surface__footer button:last-child");
    chat().wait_for("document.querySelectorAll('.surface').length === 0");

    // The model sends one piece and then nothing; the user closes the view while it waits.
    testing::ScriptedReply endless;
    endless.text_deltas = {"Wait", "ing"};
    endless.stall_after_events = 2;
    provider().set_reply("fake-chat", endless);
    chat().click_element(item("long"));
    // Waiting for this line puts the close in the middle of the stream. The text is compared as
    // well because the first run already logged a 'first text' of its own.
    ASSERT_TRUE(entry_in("logs", [](const Json& entry) {
                    return entry["message"] == "first text" && entry["data"]["text"] == "Wait";
                }).is_object());
    chat().click_element(".surface__footer button:last-child");
    chat().wait_for("document.querySelectorAll('.surface').length === 0");
    // The closed view can't report its own end, so the cancellation is read from the activity
    // list.
    const Json stopped = entry_in("activity", [](const Json& entry) {
        return entry["action"] == "stream" && entry["metadata"]["finishReason"] == "cancelled";
    });
    ASSERT_TRUE(stopped.is_object());
    EXPECT_EQ(chat_request_bodies().size(), 2U);
}

} // namespace
} // namespace tarn::e2e
