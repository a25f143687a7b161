// An extension asks the user through the window's ready-made dialogs: a text, then one of its
// options, then a question the user cancels. What the user typed and picked reaches the
// extension, which writes it to its log; the cancelled question answers nothing.
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kId = "com.example.asker";

// Asks without holding up activation: the dialogs wait for the user.
constexpr const char* kMain = R"JS(
export function activate(vesk) {
  (async () => {
    const name = await vesk.ui.prompt({ title: 'Name the trip', label: 'Trip name', placeholder: 'A short name' });
    const city = await vesk.ui.pick({
      title: 'Where to?',
      body: 'Pick the first stop.',
      content: [{ type: 'markdown', text: '[Open](javascript:document.title="ran") <script>document.title="ran"</script>' }],
      options: [{ label: 'Oslo', value: 'oslo' }, { label: 'Lima', value: 'lima', description: 'Peru' }],
    });
    await vesk.diagnostics.info('trip planned', { name, city });
    const cancelled = await vesk.ui.prompt('Anything else to pack?');
    await vesk.diagnostics.info('packing answered', { cancelled });
  })().catch((error) => vesk.diagnostics.error('asking failed', { message: String(error && error.message) }));
}
)JS";

class ExtensionDialogs : public ChatAppTest {
protected:
    // The extension's log line with `message`, once it is there.
    Json log_line(const std::string& message) {
        const auto query = fmt::format(
            "SELECT value FROM settings WHERE key = 'extensions.logs.v1.{}:entries'", kId);
        for (int tries = 0; tries < 400; ++tries) {
            auto rows = chat().sql(query);
            if (!rows.empty()) {
                for (const auto& entry : Json::parse(rows[0]["value"].get<std::string>())) {
                    if (entry["message"] == message) return entry;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "no log line " << message;
        return nullptr;
    }

    // Waits until the open dialog's title is `title`.
    void wait_for_dialog(std::string_view title) {
        chat().wait_for(fmt::format(
            "document.querySelector('.surface--overlay h2')?.textContent === {}", to_json_text(Json(title))));
    }

    std::string footer_button(int position) {
        return evaluate(fmt::format("return document.querySelector('.surface__footer button:nth-child({})')"
                                    "?.textContent ?? null;",
                                    position))
            .get<std::string>();
    }
};

TEST_F(ExtensionDialogs, UserTypesPicksAndCancelsAndTheExtensionReadsTheAnswers) {
    const Json manifest = test_manifest(kId, "Asker", "Asks the user.", Json::array({"ui.dialog"}));
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    const Json title = evaluate("return document.title;");

    // The text question: the user types into the field and presses Submit.
    wait_for_dialog("Name the trip");
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay .block-form__label').textContent;"),
              "Trip name");
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay [name=\"value\"]').placeholder;"),
              "A short name");
    EXPECT_EQ(footer_button(1), "Submit");
    EXPECT_EQ(footer_button(2), "Cancel");
    chat().send_keys(".surface--overlay input[name=\"value\"]", "Lofoten loop");
    save_screenshot("extension-prompt");
    chat().click_element(".surface__footer button:nth-child(1)");

    // The option question: Choose waits for a choice; the extension's text stays text.
    wait_for_dialog("Where to?");
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay .surface__body').textContent;"),
              "Pick the first stop.");
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('.surface--overlay select[name=\"value\"] option')]"
                       ".map((option) => option.textContent);"),
              Json({"Choose", "Oslo", "Lima"}));
    EXPECT_EQ(evaluate("return document.querySelector('.surface__footer button:nth-child(1)').disabled;"), true);
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay .block-markdown__text').textContent;"),
              "[Open](javascript:document.title=\"ran\") <script>document.title=\"ran\"</script>");
    EXPECT_EQ(evaluate("return document.querySelectorAll('.surface--overlay a, .surface--overlay script').length;"), 0);
    call("choose", "value", "lima");
    save_screenshot("extension-pick");
    EXPECT_EQ(footer_button(1), "Choose");
    chat().click_element(".surface__footer button:nth-child(1)");

    const Json planned = log_line("trip planned");
    ASSERT_TRUE(planned.is_object());
    EXPECT_EQ(planned["data"]["name"],
              Json({{"submitted", true}, {"value", "Lofoten loop"}, {"actionId", "submit"}, {"dismissed", false}}));
    EXPECT_EQ(planned["data"]["city"],
              Json({{"selected", true},
                    {"value", "lima"},
                    {"option", {{"label", "Lima"}, {"value", "lima"}, {"description", "Peru"}}},
                    {"actionId", "submit"},
                    {"dismissed", false}}));

    // The last question: the user types, then cancels; nothing typed reaches the extension.
    wait_for_dialog("Input");
    EXPECT_EQ(evaluate("return document.querySelector('.surface--overlay .surface__body').textContent;"),
              "Anything else to pack?");
    chat().send_keys(".surface--overlay input[name=\"value\"]", "socks");
    chat().click_element(".surface__footer button:nth-child(2)");
    const Json packing = log_line("packing answered");
    ASSERT_TRUE(packing.is_object());
    EXPECT_EQ(packing["data"]["cancelled"],
              Json({{"submitted", false}, {"value", nullptr}, {"actionId", nullptr}, {"dismissed", true}}));
    EXPECT_EQ(evaluate("return document.querySelectorAll('.surface').length;"), 0);
    EXPECT_EQ(evaluate("return document.title;"), title);
}

} // namespace
} // namespace tarn::e2e
