// Signed in to the account: rating a catalogue extension reaches the catalogue with the
// session's token, and signing a package for publishing saves a zip that carries the account
// service's certificate and signature and the signed-in author.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "sign_in_link.hpp"
#include "fakes/fake_cloud_account.hpp"
#include "fakes/fake_extension_catalog.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_archive.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_window.hpp"
#include "main_window.hpp"
#include "platform/encoding/base64.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the app against a fake account service and a fake catalogue, then compares what the screens
// show with what those two services recorded. The tests sign in first, because the session token
// and the account's address are what they look for in the recorded requests. The manifest below
// names no author, so an author found in a signed package must have been added on the way. Work on
// the screens starts once the settings view has opened, since the sign-in link leads there.
constexpr const char* kEmail = "ada@example.test";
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

class ExtensionPublishing : public ChatAppTest {
protected:
    // Opens the app with the sign-in callback link and waits for the session.
    std::string sign_in() {
        e2e::open_sign_in_link(session(), account_.issue_code(kEmail));
        std::string token;
        // The outcome of the wait is not looked at: after 20 seconds without a session the token
        // is still empty, and the callers assert on that.
        testing::eventually(
            [&] {
                const auto state = invoke("sync_load_auth_state").value;
                // The object check comes first because value() throws on anything else. A missing
                // token falls back to null, which is not a string, so the polling goes on.
                if (state.is_object() && state.value("sessionToken", Json()).is_string()) {
                    token = state["sessionToken"].get<std::string>();
                }
                return !token.empty();
            },
            20s);
        return token;
    }

    // Gives false when the command list itself cannot be read, so the tests that ask are skipped
    // then, not failed.
    bool trust_command_available() {
        const auto commands = invoke("app_list_commands");
        if (!commands.ok) return false;
        const auto names = commands.value.get<std::vector<std::string>>();
        return std::ranges::find(names, "extension_verify_package_trust") != names.end();
    }

    // Compares the whole text, so a notice must match to its final full stop. A selector that
    // finds nothing yet simply keeps the wait going.
    void wait_for_text(std::string_view selector, std::string_view text) {
        chat().wait_for(fmt::format("window.__forms.text({}) === {}", to_json_text(Json(selector)),
                                    to_json_text(Json(text))));
    }

    testing::FakeCloudAccount account_;
    testing::FakeExtensionCatalog catalog_;
    // Reads both URLs while it is initialised, so the two fakes have to be declared above it.
    testing::ScopedEnv addresses_{{"VESKTARN_CLOUD_SERVICE_URL", account_.url()},
                                  {"VESKTARN_EXTENSION_CATALOG_URL", catalog_.url()}};
    testing::TempDir packages_{"tarn-extension-packages"};
};

TEST_F(ExtensionPublishing, ARatingReachesTheCatalogueWithTheAccountSession) {
    if (!trust_command_available()) GTEST_SKIP() << "the backend has no package trust check";
    const fs::path zip = packages_.path() / "notes.zip";
    testing::write_zip(zip, {{"manifest.json", testing::ArchiveEntry::Kind::File, kManifest},
                             {"main.js", testing::ArchiveEntry::Kind::File, "export {};\n"}});
    // The catalogue gets the entry's details and the bytes of the zip just written, so the app
    // installs exactly the two files packed above.
    catalog_.publish({{"id", "com.example.notes"},
                      {"name", "Notes"},
                      {"version", "1.0.0"},
                      {"description", "Keeps notes beside the chat."},
                      {"trustLevel", "marketplace-reviewed"},
                      {"package", Json::object()}},
                     testing::read_file(zip));
    const std::string token = sign_in();
    ASSERT_FALSE(token.empty());

    // The sign-in link opens the account settings; the user goes on from there.
    chat().wait_for("document.querySelector('.settings-view') !== null");
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    click(".extensions-screen__tabs", "Discover");
    click("[data-extension=\"com.example.notes\"]", "Install");
    wait_for_text(".extensions-screen__notice", "Notes was installed. Review permissions to turn it on.");
    click(".extensions-screen__tabs", "Installed");
    // The select works with the string "4", while the catalogue is expected to hold the number 4.
    call("choose", "extension-rating", "4");
    wait_for_text(".extensions-screen__notice", "You rated Notes 4 of 5.");

    const auto ratings = catalog_.ratings();
    // Ratings are grouped by the token they came with. The assertion stops the test before at()
    // would throw on a missing token.
    ASSERT_TRUE(ratings.contains(token)) << "the rating did not carry the session token";
    EXPECT_EQ(ratings.at(token), (std::map<std::string, int>{{"com.example.notes", 4}}));

    // A fresh look at the screen reads the rating back from the catalogue.
    click(".main-header", "Extensions");
    click(".main-header", "Extensions");
    // Until the select is drawn again, `?.` gives undefined, which is not '4', so the wait also
    // covers the loading of the screen.
    chat().wait_for("document.querySelector('select[name=\"extension-rating\"]')?.value === '4'");
}

TEST_F(ExtensionPublishing, SigningForPublishingSavesAPackageWithTheAccountsSignature) {
    if (!trust_command_available()) GTEST_SKIP() << "the backend has no package trust check";
    const fs::path zip = packages_.path() / "notes.zip";
    testing::write_zip(zip, {{"manifest.json", testing::ArchiveEntry::Kind::File, kManifest},
                             {"main.js", testing::ArchiveEntry::Kind::File, "export {};\n"}});
    catalog_.publish({{"id", "com.example.notes"},
                      {"name", "Notes"},
                      {"version", "1.0.0"},
                      {"description", "Keeps notes beside the chat."},
                      {"package", Json::object()}},
                     testing::read_file(zip));
    ASSERT_FALSE(sign_in().empty());
    chat().wait_for("document.querySelector('.settings-view') !== null");
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    click(".extensions-screen__tabs", "Discover");
    click("[data-extension=\"com.example.notes\"]", "Install");
    wait_for_text(".extensions-screen__notice", "Notes was installed. Review permissions to turn it on.");
    click(".extensions-screen__tabs", "Installed");
    click(".extension-card__actions", "Sign for publishing");
    {
        // The save dialog is a window of the desktop, not part of the page, so it is found and
        // answered through the X11 display. Return accepts the folder and name it proposes.
        auto display = testing::X11Display::open(session().desktop().display());
        ASSERT_TRUE(display) << display.error();
        const auto dialog = wait_for_dialog(*display, "Save");
        ASSERT_TRUE(dialog) << dialog.error();
        ASSERT_TRUE(display->press_keys(*dialog, {"Return"}));
    }
    const auto home = invoke("get_home_dir").value.get<std::string>();
    // The proposed name is the id, a hyphen and the version from the manifest: com.example.notes
    // and 1.0.0 give com.example.notes-1.0.0.zip in the home directory.
    const std::string saved = home + "/com.example.notes-1.0.0.zip";
    wait_for_text(".extensions-screen__notice", "Notes was signed and saved to " + saved + ".");

    const auto requests = account_.sign_requests();
    // Exactly one request may be sent for one click, and the lines below index into it.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0]["extensionId"], "com.example.notes");
    EXPECT_EQ(requests[0]["authorName"], kEmail);
    ASSERT_EQ(requests[0]["files"].size(), 2U);
    // The manifest was packed first, yet main.js leads the list sent for signing, so the order
    // here is not that of the zip.
    EXPECT_EQ(requests[0]["files"][0]["path"], "main.js");

    // The product's own package reader opens the signed zip.
    const auto read = invoke("extension_read_package", {{"path", saved}});
    ASSERT_TRUE(read.ok) << read.value;
    std::map<std::string, std::string> files;
    for (const auto& entry : read.value["files"]) {
        // Content that is not strict base64 becomes an empty string, which fails the checks below:
        // it neither parses as JSON nor equals the script.
        files[entry["path"].get<std::string>()] =
            platform::encoding::decode_base64_strict(entry["dataBase64"].get<std::string>()).value_or("");
    }
    // Two packed files plus the certificate and the signature make four.
    ASSERT_EQ(files.size(), 4U) << read.value;
    EXPECT_EQ(Json::parse(files["manifest.json"])["author"]["name"], kEmail);
    EXPECT_EQ(Json::parse(files["META-INF/vesk-author-certificate.json"])["issuer"], "fake-cloud");
    // The signature must list the same files the service was asked to sign. That list has two
    // entries, so the two files under META-INF are not in it.
    EXPECT_EQ(Json::parse(files["META-INF/vesk-signature.json"])["files"], requests[0]["files"]);
    EXPECT_EQ(files["main.js"], "export {};\n");
}

// Signed in, the Extensions screen files the account's application to publish; a failed
// submission shows the service's reason and keeps what was typed.
TEST_F(ExtensionPublishing, TheAuthoringApplicationIsFiledFromTheExtensionsScreen) {
    ASSERT_FALSE(sign_in().empty());
    chat().wait_for("document.querySelector('.settings-view') !== null");
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    chat().wait_for("document.querySelector('[name=\"authoring-discord\"]') !== null");
    // The spaces around the name serve two checks: the field must keep them after a failure, and
    // the posted name must come without them.
    type("authoring-discord", "  ada#42  ");

    // Set before the click so that it meets the first submission; the second one then goes
    // through.
    account_.fail_next("extension-authoring/application", 503);
    click(".extensions-screen__authoring", "Apply to publish");
    wait_for_text(".extensions-screen__authoring .extensions-screen__notice--failed",
                  "The service failed on purpose.");
    EXPECT_EQ(evaluate("return document.querySelector('[name=\"authoring-discord\"]').value;"),
              "  ada#42  ");

    click(".extensions-screen__authoring", "Apply to publish");
    wait_for_text(".extensions-screen__application",
                  "Your application to publish extensions is being reviewed.");
    // querySelector gives null for a missing element, which arrives here as an empty Json.
    EXPECT_EQ(evaluate("return document.querySelector('[name=\"authoring-discord\"]');"), Json())
        << "a pending application offers no form";

    std::vector<Json> posted;
    for (const auto& request : account_.requests()) {
        // The target is compared by its ending, so a prefix in the path does not matter. The
        // failed submission is counted too, as it did reach the service.
        if (request.method == "POST" && request.target.ends_with("/extension-authoring/application")) {
            posted.push_back(Json::parse(request.body));
        }
    }
    // One failed and one accepted submission make two posts with equal bodies, both trimmed from "
    // ada#42  " to "ada#42".
    EXPECT_EQ(posted, std::vector<Json>(2, Json{{"discordUsername", "ada#42"}}));
}

} // namespace
} // namespace tarn::e2e
