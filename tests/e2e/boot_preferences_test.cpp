/*
 * Checks how the script in the page's head turns a record in `localStorage` into the first look of
 * the page: a stored theme is applied, variables cached for the other colour mode are left out,
 * and a corrupt record is deleted. Each test stores a record, reloads so that the script runs
 * again with it, and then reads the root element's styles and the stored text. The broken database
 * is put in place once, in the set-up, and lasts through those reloads.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "app_test.hpp"

namespace tarn::e2e {
namespace {

// The interface rewrites the boot preferences and the theme once it has loaded the settings.
// These tests look at what the boot script alone did, so the program runs with a database file
// it cannot open: its start stops on the error screen before any setting is read.
class BootPreferencesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be checked here before the session is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const auto database = session().desktop().config_home() / "VeskTarn" / "vesk-tarn.db";
        restart([&] {
            std::filesystem::create_directories(database.parent_path());
            // The empty suffix is the database itself; the other two are SQLite's side files,
            // removed so that nothing of the first start's data is left. Removing a file that does
            // not exist is no error.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                std::filesystem::remove(database.string() + suffix);
            }
            // Text without SQLite's file header, so it cannot be read as a database. The temporary
            // stream closes at the end of the statement, which writes the bytes out.
            std::ofstream(database) << std::string(4096, 'x');
        });
        auto stopped = session().wait_until("document.querySelector('[data-screen]') !== null", 30s);
        ASSERT_TRUE(stopped) << stopped.error();
    }
};

// Used both as the storage key and as the text that picks the boot script out of the page's
// scripts, so the script has to contain it literally.
constexpr const char* kKey = "vesktarn:boot-preferences";

// What the page shows of the boot preferences right after loading.
constexpr const char* kBootLook = R"JS(
    const root = document.documentElement;
    const style = root.style;
    return {
      theme: root.getAttribute('data-theme'),
      background: style.getPropertyValue('--background'),
      primary: style.getPropertyValue('--primary'),
      custom: style.getPropertyValue('--e2e-gap'),
      fontSize: style.fontSize,
      splash: getComputedStyle(document.getElementById('boot-splash')).backgroundColor,
      stored: localStorage.getItem(arguments[0]),
    };
)JS";

TEST_F(BootPreferencesTest, StoredThemeIsAppliedByAScriptThatRunsBeforeTheBodyIsParsed) {
    // Each name under `vars` becomes a custom property with `--` in front. The made-up `e2e-gap`
    // shows that names outside the usual theme colours are applied too, and the number 17 becomes
    // `17px`.
    const Json record = {{"themeId", "e2e-theme"},
                         {"mode", "light"},
                         {"effectiveMode", "light"},
                         {"fontSize", 17},
                         {"vars",
                          {{"background", "rgb(10, 20, 30)"},
                           {"primary", "rgb(200, 100, 50)"},
                           {"e2e-gap", "3px"}}}};
    evaluate("localStorage.setItem(arguments[0], arguments[1]);",
             Json::array({kKey, to_json_text(record)}));
    reload();
    const Json look = evaluate(kBootLook, Json::array({kKey}));
    EXPECT_EQ(look["theme"], "light");
    EXPECT_EQ(look["background"], "rgb(10, 20, 30)");
    EXPECT_EQ(look["primary"], "rgb(200, 100, 50)");
    EXPECT_EQ(look["custom"], "3px");
    EXPECT_EQ(look["fontSize"], "17px");
    EXPECT_EQ(look["splash"], "rgb(10, 20, 30)") << "the splash paints with the stored colours";
    // Applying a good record leaves its text as it was.
    EXPECT_EQ(look["stored"], to_json_text(record));

    // Parser-blocking and in the head: it has run before anything of the body can be painted.
    const Json boot_script = evaluate(R"JS(
        const script = [...document.scripts].find((s) => s.text.includes(arguments[0]));
        if (!script) return null;
        return {
          inHead: script.parentElement === document.head,
          classic: !script.src && !script.async && !script.defer && script.type === '',
          first: document.scripts[0] === script,
        };
    )JS",
                                      Json::array({kKey}));
    // `classic` means inline, without `async` or `defer`, and with no type; a module script would
    // be deferred until the document is parsed. `first` means that no other script runs ahead of
    // it.
    EXPECT_EQ(unordered(boot_script),
              unordered({{"inHead", true}, {"classic", true}, {"first", true}}));
}

TEST_F(BootPreferencesTest, SystemModeFollowsTheSystemAndSkipsVarsCachedForTheOtherMode) {
    // Asks the page which mode the system prefers, so the expected values hold on a dark and on a
    // light system.
    const bool system_dark =
        evaluate("return matchMedia('(prefers-color-scheme: dark)').matches;") == Json(true);
    const std::string system_mode = system_dark ? "dark" : "light";
    const std::string other_mode = system_dark ? "light" : "dark";
    struct Case {
        std::string cached_mode;
        const char* expected_primary;
    };
    // On a dark system, the record cached for dark gives its primary colour, while the one cached
    // for light leaves `--primary` unset. The theme is `dark` both times, because it comes from
    // the system and not from `effectiveMode`.
    for (const Case& saved : {Case{system_mode, "rgb(1, 2, 3)"}, Case{other_mode, ""}}) {
        SCOPED_TRACE("cached for " + saved.cached_mode);
        const Json record = {{"themeId", "e2e-theme"},
                             {"mode", "system"},
                             {"effectiveMode", saved.cached_mode},
                             {"vars", {{"primary", "rgb(1, 2, 3)"}}}};
        evaluate("localStorage.setItem(arguments[0], arguments[1]);",
                 Json::array({kKey, to_json_text(record)}));
        reload();
        const Json look = evaluate(kBootLook, Json::array({kKey}));
        EXPECT_EQ(look["theme"], system_mode);
        EXPECT_EQ(look["primary"], saved.expected_primary);
    }
}

TEST_F(BootPreferencesTest, CorruptRecordIsRemovedAndTheDefaultsStay) {
    // Two records cut short and one that was never JSON. The first names the light mode before it
    // breaks off, yet the theme must stay dark: no part of a broken record is used.
    for (const char* corrupt : {"{\"mode\":\"light\"", "not json", "{\"mode\":"}) {
        SCOPED_TRACE(corrupt);
        // Stored anew in each round, since the reload before it has deleted the previous one.
        evaluate("localStorage.setItem(arguments[0], arguments[1]);", Json::array({kKey, corrupt}));
        reload();
        const Json look = evaluate(kBootLook, Json::array({kKey}));
        EXPECT_EQ(look["theme"], "dark");
        EXPECT_EQ(look["background"], "");
        // `getItem` gives null only for a missing key, so this tells a deleted record from one
        // that was merely ignored.
        EXPECT_EQ(look["stored"], nullptr);
    }
}

} // namespace
} // namespace tarn::e2e
