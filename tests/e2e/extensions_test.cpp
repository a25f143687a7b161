// The Extensions screen on a package the test builds: installed from a file chosen in the open
// dialog, shown with its trust level and permissions before anything is decided, turned on once
// its permission is allowed, turned off, and removed with everything it stored.
#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/fake_extension_catalog.hpp"
#include "main_window.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_window.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// Packages zipped by the tests are taken through the Extensions screen, and each step is checked
// in the page, in the settings table or in both. The helpers turn a label, a text or a status into
// a page condition and wait for it; they use window.__forms, so every test evaluates kFormHelpers
// before its first click. Packages arrive either through the open dialog, from the home directory,
// or from a loopback catalogue that the derived fixture starts. The id in this manifest links the
// card's selector, the stored keys and the registry entry.
constexpr const char* kManifest = R"({
  "manifestVersion": 1,
  "id": "com.example.notes",
  "name": "Notes",
  "version": "1.0.0",
  "description": "Keeps notes beside the chat.",
  "compatibility": {"extensionApi": "^1.0.0"},
  "entry": "main.js",
  "permissions": [{"id": "storage.local", "reason": "Keeps your notes."}]
})";

class Extensions : public ChatAppTest {
protected:
    // The click is itself the awaited condition, so a button that isn't there yet is waited for.
    // Writing both arguments as JSON makes them valid script strings even when a selector contains
    // quotes, as [data-permission="storage.local"] does.
    void click(std::string_view scope, std::string_view label) {
        chat().wait_for(fmt::format("window.__forms.click({}, {})", to_json_text(Json(scope)),
                                    to_json_text(Json(label))));
    }

    // The comparison is exact, so the expected text must cover everything the selected element
    // shows, not just a part of it.
    void wait_for_text(std::string_view selector, std::string_view text) {
        chat().wait_for(fmt::format("window.__forms.text({}) === {}", to_json_text(Json(selector)),
                                    to_json_text(Json(text))));
    }

    // While the card is absent the optional chaining yields undefined, which equals no status, so
    // the wait also covers the card's appearance.
    void wait_for_status(std::string_view status) {
        chat().wait_for(fmt::format(
            "document.querySelector('[data-extension=\"com.example.notes\"]')?.dataset.status "
            "=== {}",
            to_json_text(Json(status))));
    }

    // Returns false both when the command list can't be fetched and when the name isn't in it; the
    // tests that install a package then skip.
    bool trust_command_available() {
        const auto commands = invoke("app_list_commands");
        if (!commands.ok) return false;
        const auto names = commands.value.get<std::vector<std::string>>();
        return std::ranges::find(names, "extension_verify_package_trust") != names.end();
    }

    // The registry row is left out because it outlives the extensions it lists: after a removal it
    // remains, with an empty list.
    Json stored_extension_keys() {
        return chat().sql("SELECT key FROM settings WHERE key LIKE 'extensions.%' AND key <> "
                          "'extensions.registry.v1' ORDER BY key");
    }
};

TEST_F(Extensions, APackageFromAFileIsReviewedEnabledDisabledAndRemovedWithItsData) {
    if (!trust_command_available()) GTEST_SKIP() << "the backend has no package trust check";
    const auto home = invoke("get_home_dir");
    ASSERT_TRUE(home.ok) << home.value;
    // The archive goes into the home directory because the dialog is later given the keys for a
    // file there.
    testing::write_zip(fs::path(home.value.get<std::string>()) / "notes.zip",
                       {{"manifest.json", testing::ArchiveEntry::Kind::File, kManifest},
                        {"main.js", testing::ArchiveEntry::Kind::File, "export {};\n"}});
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    wait_for_text(".extensions-screen__empty", "No extensions installed yet.");

    // This only opens the dialog. The file is chosen with key presses sent through the X display,
    // outside the page.
    click(".extensions-screen__header", "Install from file…");
    {
        auto display = testing::X11Display::open(session().desktop().display());
        ASSERT_TRUE(display) << display.error();
        const auto chosen =
            press_until_closed(*display, "Install an extension", home_file_keys("notes.zip"));
        ASSERT_TRUE(chosen) << chosen.error();
    }
    wait_for_text(".extensions-screen__notice",
                  "Notes was installed. Review permissions to turn it on.");
    wait_for_status("disabled");
    // The element holds a label followed by its explanation, "Unverified Author" and then "Author
    // identity has…", so the doubled word is expected.
    wait_for_text(".extension-card__trust",
                  "Unverified Author Author identity has not been verified by Vesk.");
    wait_for_text("[data-permission=\"storage.local\"] .extension-card__reason",
                  "— Keeps your notes.");
    // Installing grants nothing: the permission stays pending until Allow is clicked, which
    // therefore comes before Enable.
    EXPECT_EQ(evaluate("return document.querySelector('[data-permission=\"storage.local\"]')"
                       ".dataset.state;"),
              "pending");
    wait_for_text("[data-permission=\"storage.local\"] .extension-card__permission",
                  "Store extension data");

    click("[data-permission=\"storage.local\"]", "Allow");
    click(".extension-card__actions", "Enable");
    wait_for_status("ready");
    click(".extension-card__actions", "Disable");
    wait_for_status("disabled");

    // The package's main.js exports nothing and so stores nothing itself. One settings row and one
    // storage row are written directly, to give the removal both kinds of data to delete. The
    // values are JSON text, hence the inner quotes around "a note".
    chat().execute("INSERT INTO settings (key, value) VALUES "
                   "('extensions.settings.v1.com.example.notes', '{\"colour\":\"red\"}'), "
                   "('extensions.storage.v1.com.example.notes:draft', '\"a note\"')");
    // The log may gain a key of its own at any moment, so only the stored data is named.
    const Json stored = stored_extension_keys();
    for (const char* key : {"extensions.settings.v1.com.example.notes",
                            "extensions.storage.v1.com.example.notes:draft"}) {
        // Query rows come back as objects, so each key is looked up as {"key": …} and not as a
        // bare string.
        EXPECT_NE(std::ranges::find(stored, Json{{"key", key}}), stored.end()) << key;
    }
    click(".extension-card__actions", "Remove");
    wait_for_text(".extension-card__confirm p",
                  "Remove Notes? Its settings and stored data are deleted with it. This can't be "
                  "undone.");
    // The confirmation is open but unanswered at this point, so the registry must still name the
    // extension.
    EXPECT_NE(chat().sql("SELECT value FROM settings WHERE key = 'extensions.registry.v1'")
                  .dump()
                  .find("com.example.notes"),
              std::string::npos)
        << "nothing is removed before the answer";
    click(".extension-card__confirm", "Remove extension");
    wait_for_text(".extensions-screen__empty", "No extensions installed yet.");
    wait_for_text(".extensions-screen__notice", "Notes was removed.");
    // Nothing but the registry may be left under the extensions. prefix, so a log key written
    // along the way has to be gone too.
    EXPECT_EQ(stored_extension_keys(), Json::array());
    // The value column is itself JSON text, which is why the expected object is escaped inside a
    // string.
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = 'extensions.registry.v1'"),
              Json::parse(R"([{"value":"{\"version\":1,\"extensions\":[]}"}])"));
}

// Compared with the composer's value character for character, so any change to the wording on the
// screen must be made here too.
constexpr const char* kBuildPrompt =
    "Use your create-extension skill to build a Vesk Tarn extension with me. Start by asking me "
    "what the extension should do. Then follow the skill step by step until you have a packaged "
    "ZIP I can install to test it, and declare a package icon in the manifest. If you don't have "
    "the create-extension skill, tell me so instead of guessing.";

// "Build with chat" opens a new chat with the prompt in its composer; an idea adds itself to it.
TEST_F(Extensions, BuildWithChatOpensAChatWithThePromptAndAnIdeaAddsItself) {
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    click(".extensions-screen__header", "Build with chat");
    chat().wait_for(fmt::format("document.querySelector('.composer textarea')?.value === {}",
                                to_json_text(Json(kBuildPrompt))));

    // The prompt from the first visit is still in the composer, and the idea has to be added after
    // it, separated by a blank line, not put in its place.
    click(".main-header", "Extensions");
    // The ideas sit under a summary, which is opened before one of them is clicked.
    evaluate("document.querySelector('.extensions-screen__ideas summary').click(); return null;");
    click(".extensions-screen__ideas", "Focus theme");
    const std::string with_idea = std::string(kBuildPrompt) +
                                  "\n\nI already picked an idea, so start from this instead of "
                                  "asking what to build: A calm dark theme with a setting for its "
                                  "accent colour.";
    chat().wait_for(fmt::format("document.querySelector('.composer textarea')?.value === {}",
                                to_json_text(Json(with_idea))));
    EXPECT_EQ(evaluate("return document.querySelector('.extensions-screen') === null;"), true)
        << "the Extensions screen is left for the chat";
}

// The Discover view on the loopback catalogue: an entry is downloaded, checked against its size
// and digest and installed with the catalogue's trust level; a short download is refused.
class ExtensionCatalog : public Extensions {
protected:
    // Reading the finished archive back gives the test the exact bytes to publish, so a declared
    // size can be worked out from the same data that is served.
    std::string package_bytes() {
        const fs::path path = packages_.path() / "notes.zip";
        testing::write_zip(path, {{"manifest.json", testing::ArchiveEntry::Kind::File, kManifest},
                                  {"main.js", testing::ArchiveEntry::Kind::File, "export {};\n"}});
        return testing::read_file(path);
    }

    testing::TempDir packages_{"tarn-extension-packages"};
    testing::FakeExtensionCatalog catalog_;
    // Members are initialised in the order they are declared, so catalog_ must stay above this
    // line for its url() to exist. Destruction runs in reverse, which ends the override before the
    // catalogue goes away.
    testing::ScopedEnv address_{{"VESKTARN_EXTENSION_CATALOG_URL", catalog_.url()}};
};

TEST_F(ExtensionCatalog, AnEntryInstallsWithTheCatalogueTrustAndAShortDownloadIsRefused) {
    if (!trust_command_available()) GTEST_SKIP() << "the backend has no package trust check";
    const std::string bytes = package_bytes();
    // The declared size is one byte more than what is served: a 500-byte archive would be
    // announced as 501, so the download looks cut short.
    catalog_.publish({{"id", "com.example.notes"},
                      {"name", "Notes"},
                      {"version", "1.0.0"},
                      {"description", "Keeps notes beside the chat."},
                      {"trustLevel", "marketplace-reviewed"},
                      {"package", {{"sizeBytes", bytes.size() + 1}}}},
                     bytes);
    // The same bytes under another catalogue id, this time with no size that contradicts them. The
    // manifest inside still says com.example.notes, so the notice after installing reads "Notes"
    // and not "Notes Two".
    catalog_.publish({{"id", "com.example.notes-two"},
                      {"name", "Notes Two"},
                      {"version", "1.0.0"},
                      {"description", "The same package."},
                      {"trustLevel", "marketplace-reviewed"},
                      {"package", Json::object()}},
                     bytes);
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    click(".extensions-screen__tabs", "Discover");
    click("[data-extension=\"com.example.notes\"]", "Install");
    wait_for_text(".extensions-screen__notice", "Extension download did not match its expected size.");
    // A refused download must leave no data behind. This query doesn't look at the registry row.
    EXPECT_EQ(stored_extension_keys(), Json::array());

    click("[data-extension=\"com.example.notes-two\"]", "Install");
    wait_for_text(".extensions-screen__notice",
                  "Notes was installed. Review permissions to turn it on.");
    click(".extensions-screen__tabs", "Installed");
    // The same manifest installed from a file shows "Unverified Author"; here the level comes from
    // the catalogue entry's trustLevel.
    wait_for_text(".extension-card__trust", "Reviewed Reviewed through the extension catalog.");
    // Index 0 is enough because the refused entry was never registered, which leaves one extension
    // in the list.
    EXPECT_EQ(chat().sql("SELECT json_extract(value, '$.extensions[0].installSource.kind') AS kind "
                         "FROM settings WHERE key = 'extensions.registry.v1'"),
              Json::parse(R"([{"kind":"marketplace"}])"));
}

// The manifest names no entry script because a theme is plain data, so the archive built from it
// holds only manifest.json.
constexpr const char* kThemeManifest = R"JSON({
  "manifestVersion": 1,
  "id": "com.example.dusk",
  "name": "Dusk",
  "version": "1.0.0",
  "description": "A dark blue look.",
  "compatibility": {"extensionApi": "^1.0.0"},
  "permissions": [{"id": "themes.provide", "reason": "Offers its look."}],
  "contributes": {"themes": [{"id": "night", "name": "Night", "tokens": {"color.background": "rgb(1, 2, 3)"}}]}
})JSON";

// An entry with a theme is added and applied in one click: installed, its permission granted,
// turned on and its theme chosen.
TEST_F(ExtensionCatalog, AnEntryWithAThemeIsAddedAndAppliedInOneClick) {
    if (!trust_command_available()) GTEST_SKIP() << "the backend has no package trust check";
    const fs::path path = packages_.path() / "dusk.zip";
    testing::write_zip(path,
                       {{"manifest.json", testing::ArchiveEntry::Kind::File, kThemeManifest}});
    // The contributes count announces a theme before anything is downloaded. This entry's button
    // reads "Add & Apply", where the entries without a count offer "Install".
    catalog_.publish({{"id", "com.example.dusk"},
                      {"name", "Dusk"},
                      {"version", "1.0.0"},
                      {"description", "A dark blue look."},
                      {"contributes", {{"themes", 1}}},
                      {"package", Json::object()}},
                     testing::read_file(path));
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    click(".extensions-screen__tabs", "Discover");
    const std::string entry = "[data-extension=\"com.example.dusk\"]";
    click(entry, "Add & Apply");
    wait_for_text(entry + " button", "Applied");
    // The manifest's color.background token arrives as the --background property set directly on
    // the root element.
    chat().wait_for("document.documentElement.style.getPropertyValue('--background') === "
                    "'rgb(1, 2, 3)'");
    // The stored choice joins the extension's id and the theme's own id, com.example.dusk and
    // night. Extracting '$' turns the JSON string into plain text.
    EXPECT_EQ(chat().sql("SELECT json_extract(value, '$') AS id FROM settings WHERE key = 'theme_id'"),
              Json::parse(R"([{"id":"extension:com.example.dusk:night"}])"));
    // SQLite's json_extract returns JSON true as the integer 1, hence "enabled":1. The granted
    // state shows that the single click also stood in for Allow and Enable.
    EXPECT_EQ(chat().sql("SELECT json_extract(value, '$.extensions[0].enabled') AS enabled, "
                         "json_extract(value, '$.extensions[0].permissions[0].state') AS state "
                         "FROM settings WHERE key = 'extensions.registry.v1'"),
              Json::parse(R"([{"enabled":1,"state":"granted"}])"));
}

} // namespace
} // namespace tarn::e2e
