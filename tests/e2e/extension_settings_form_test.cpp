// An extension's settings form on the Extensions screen: a field shows only while its rule holds
// and a hidden required field does not stop a save, segmented and slider controls store their
// values, fields sit in their declared section, and action fields run the extension's command and
// show its answer or its error under the field.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kMain = R"JS(
export function activate() {
  return {
    run(command, payload) {
      if (command === 'test-connection') return { message: 'Reached the server for ' + payload.fieldKey + '.' };
      if (command === 'reset-cache') throw new Error('The cache is locked.');
      return null;
    },
  };
}
)JS";

constexpr const char* kSchema = R"JSON({
  "type": "object",
  "required": ["server"],
  "x-vesk-sections": [{"id": "advanced", "title": "Advanced"}],
  "properties": {
    "sync": {"type": "boolean", "title": "Sync"},
    "server": {"type": "string", "title": "Server", "x-vesk-visibleWhen": "sync"},
    "mode": {"type": "string", "title": "Mode", "x-vesk-control": "segmented", "default": "auto",
             "enum": ["auto", "manual"], "enumNames": ["Automatic", "Manual"]},
    "every": {"type": "integer", "title": "Every (minutes)", "x-vesk-control": "slider",
              "minimum": 1, "maximum": 60, "default": 15, "x-vesk-section": "advanced",
              "x-vesk-visibleWhen": {"field": "mode", "equals": "manual"}},
    "test": {"type": "string", "title": "Connection", "x-vesk-control": "action",
             "x-vesk-action": {"command": "test-connection", "label": "Test now"}},
    "reset": {"type": "string", "title": "Cache", "x-vesk-control": "action",
              "x-vesk-command": "reset-cache", "x-vesk-section": "advanced"}
  }
})JSON";

class ExtensionSettingsForm : public ChatAppTest {
protected:
    bool field_shown(std::string_view key) {
        return evaluate(fmt::format("return document.querySelector('.extension-settings "
                                    "[data-field=\"{}\"]') !== null;",
                                    key))
            .get<bool>();
    }

    void wait_for_field(std::string_view key, bool shown) {
        chat().wait_for(fmt::format(
            "(document.querySelector('.extension-settings [data-field=\"{}\"]') !== null) === {}",
            key, shown ? "true" : "false"));
    }

    void wait_for_notice(std::string_view text) {
        chat().wait_for(fmt::format(
            "document.querySelector('.extension-settings__notice')?.innerText === {}",
            to_json_text(Json(text))));
    }

    Json saved() {
        const auto rows = chat().sql(
            "SELECT value FROM settings WHERE key = 'extensions.settings.v1.com.example.sync'");
        return rows.empty() ? Json() : Json::parse(rows[0]["value"].get<std::string>());
    }
};

TEST_F(ExtensionSettingsForm, RulesControlsSectionsAndActionsWorkAsTheUserEditsTheForm) {
    Json manifest = test_manifest("com.example.sync", "Sync", "Syncs notes.",
                                  Json::array({"settings.provide"}));
    manifest["contributes"] = {
        {"settings", Json::array({{{"id", "main"}, {"title", "Sync"}, {"schema", Json::parse(kSchema)}}})}};
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    wait_for_field("sync", true);

    // The server is hidden while sync is off, so its being required does not stop the save.
    EXPECT_FALSE(field_shown("server"));
    EXPECT_FALSE(field_shown("every"));
    click(".extension-settings__actions", "Save settings");
    wait_for_notice("Settings saved Sync settings were saved.");

    evaluate("document.querySelector('[name=\"extension-setting-sync\"]').click(); return null;");
    wait_for_field("server", true);
    click(".extension-settings__actions", "Save settings");
    wait_for_notice("Couldn’t save settings Fix the highlighted settings before saving.");
    EXPECT_EQ(evaluate("return document.querySelector('.extension-settings__field[data-invalid]')"
                       "?.dataset.field ?? null;"),
              "server");
    type("extension-setting-server", "tarn.example");

    // Choosing "Manual" shows the interval slider inside the Advanced section.
    click(".extension-settings__segments", "Manual");
    wait_for_field("every", true);
    EXPECT_EQ(evaluate("return document.querySelector('[data-section=\"advanced\"] legend')"
                       "?.innerText ?? null;"),
              "Advanced");
    EXPECT_EQ(evaluate("return document.querySelector('[data-section=\"advanced\"] "
                       "[data-field=\"every\"] input[type=range]') !== null;"),
              true);
    type("extension-setting-every", "42");
    click(".extension-settings__actions", "Save settings");
    wait_for_notice("Settings saved Sync settings were saved.");
    EXPECT_EQ(saved(), Json::parse(R"({"sync":true,"server":"tarn.example","mode":"manual","every":42})"));

    // An action runs the extension's command: its answer shows, or its error under the field.
    click("[data-field=\"test\"]", "Test now");
    chat().wait_for("document.querySelector('[data-field=\"test\"] .extension-settings__result')"
                    "?.innerText === 'Reached the server for test.'");
    click("[data-field=\"reset\"]", "Cache");
    chat().wait_for("document.querySelector('[data-field=\"reset\"] .extension-settings__error')"
                    "?.innerText.includes('The cache is locked.') === true");

    // Back to automatic, the slider hides again; reverting brings the saved choice back.
    click(".extension-settings__segments", "Automatic");
    wait_for_field("every", false);
    click(".extension-settings__actions", "Revert");
    wait_for_notice("Changes reverted Your saved settings are back.");
    wait_for_field("every", true);
}

} // namespace
} // namespace tarn::e2e
