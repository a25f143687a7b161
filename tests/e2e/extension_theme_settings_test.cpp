// An extension theme whose setting colours the chat sidebar: chosen in Settings, the theme puts
// the setting's value on the sidebar; another value shows while it is edited and, saved, stays,
// a value that is no plain CSS value is refused with nothing lost, and disabling the extension
// takes the colour away.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kThemeId = "extension:com.example.look:dusk";
constexpr const char* kMain = "export function activate() { return {}; }\n";

class ExtensionThemeSettings : public ChatAppTest {
protected:
    std::string sidebar_colour() {
        return evaluate(
                   "return "
                   "getComputedStyle(document.querySelector('.chat-sidebar')).backgroundColor;")
            .get<std::string>();
    }

    std::string root_sidebar() {
        return evaluate("return document.documentElement.style.getPropertyValue('--sidebar');")
            .get<std::string>();
    }

    void wait_for_sidebar(const std::string& colour) {
        chat().wait_for(fmt::format(
            "getComputedStyle(document.querySelector('.chat-sidebar')).backgroundColor === '{}'",
            colour));
    }

    void save_settings() { click(".extension-settings", "Save settings"); }
};

TEST_F(ExtensionThemeSettings, ChangingTheSettingRecoloursTheSidebarWhileTheThemeIsOn) {
    Json manifest = test_manifest("com.example.look", "Look", "Colours the sidebar.",
                                  Json::array({"themes.provide", "settings.provide"}));
    manifest["contributes"] = Json::parse(R"JSON({
      "themes": [{"id": "dusk", "name": "Dusk", "tokens": {"color.background": "rgb(1, 2, 3)"}}],
      "settings": [{"id": "look", "title": "Look", "schema": {"type": "object", "properties": {
        "sidebarColour": {"type": "string", "title": "Sidebar colour", "default": "rgb(30, 40, 50)",
                          "x-vesk-theme": {"variable": "--sidebar"}}
      }}}]
    })JSON");
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);

    // Before the theme is chosen the sidebar shows the window's own background through.
    EXPECT_EQ(sidebar_colour(), "rgba(0, 0, 0, 0)");
    click(".main-header", "Settings");
    chat().wait_for(
        fmt::format("document.querySelector('select[name=theme_id] option[value=\"{}\"]')"
                    "?.innerText === 'Dusk (Look)'",
                    kThemeId));
    call("choose", "theme_id", kThemeId);
    click(".main-header", "Settings");
    wait_for_sidebar("rgb(30, 40, 50)");

    click(".main-header", "Extensions");
    chat().wait_for("document.querySelector('[name=\"extension-setting-sidebarColour\"]')?.value "
                    "=== 'rgb(30, 40, 50)'");
    type("extension-setting-sidebarColour", "rgb(200, 100, 0)");
    // The edited colour shows on the window before it is saved.
    chat().wait_for("document.documentElement.style.getPropertyValue('--sidebar') === "
                    "'rgb(200, 100, 0)'");
    save_settings();
    chat().wait_for("document.querySelector('.extension-settings__notice')?.innerText === "
                    "'Settings saved Look settings were saved.'");
    EXPECT_EQ(root_sidebar(), "rgb(200, 100, 0)");
    click(".main-header", "Extensions");
    wait_for_sidebar("rgb(200, 100, 0)");

    // A value that would break out of the CSS value is refused; the saved colour stays.
    click(".main-header", "Extensions");
    type("extension-setting-sidebarColour", "red; color: blue");
    save_settings();
    chat().wait_for("document.querySelector('.extension-settings__notice')?.innerText === "
                    "'Couldn’t save settings Fix the highlighted settings before saving.'");
    EXPECT_EQ(
        evaluate(
            "return document.querySelector('.extension-settings__field[data-invalid]')?.innerText"
            ".includes('Sidebar colour') ?? false;"),
        true);
    EXPECT_EQ(root_sidebar(), "rgb(200, 100, 0)");
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);
    wait_for_sidebar("rgb(200, 100, 0)");

    // Disabled, the extension takes its theme's colour with it.
    click(".main-header", "Extensions");
    click(".extension-card__actions", "Disable");
    chat().wait_for(
        "document.querySelector('.extension-card__actions')?.innerText.includes('Enable')");
    chat().wait_for("document.documentElement.style.getPropertyValue('--sidebar') === ''");
    click(".main-header", "Extensions");
    wait_for_sidebar("rgba(0, 0, 0, 0)");
}

} // namespace
} // namespace tarn::e2e
