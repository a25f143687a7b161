// Security settings in the window: the folder policy and the network guard are edited there,
// take effect in the backend at once and are still in force after the program starts again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/http_server.hpp"
#include "main_window.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_window.hpp"

namespace tarn::e2e {
namespace {

// The page shows and stores the network guard once the backend has applied it, after the pushes
// before it (the start's own among them); each compiles the curated rules and asks the container
// engine a few times, which takes seconds on a busy machine.
constexpr auto kGuardPushes = 60s;

namespace fs = std::filesystem;

// Turns text into a JavaScript string literal, quotes included and special characters escaped. So
// js(".env") is ".env" with its double quotes, and callers must not add their own.
std::string js(std::string_view text) {
    return to_json_text(Json(std::string(text)));
}

// Drives the settings page and checks each change at three places: the list on the page, the row
// in the settings table and the backend's own answer. Changes travel in the background, so tests
// wait for the page or the stored row before they ask the backend, which is queried just once.
class SecuritySettings : public ChatAppTest {
protected:
    // The form helpers are evaluated on each call because a restart loads a fresh page without
    // them. The wait makes sure that the lists are drawn before a test reads or edits them.
    void open_security() {
        evaluate(kFormHelpers);
        chat().click_in(".main-header", "Settings");
        chat().wait_for(
            "document.querySelector('#security-settings [data-list=\"allowed_folder\"]')"
            " !== null");
    }

    // Types `text` into the add field of the list and presses its "Add".
    void add_to(std::string_view list, std::string_view text) {
        // Typing is retried until it succeeds, so the add field need not be there yet; the button
        // is pressed only afterwards.
        chat().wait_for(fmt::format("window.__forms.type({}, {})", js(list), js(text)));
        click(fmt::format("[data-list=\"{}\"] form", list), "Add");
    }

    Json entries(std::string_view list) {
        return evaluate(fmt::format("return [...document.querySelectorAll('[data-list=\"{}\"] li')]"
                                    ".map((item) => item.dataset.entry);",
                                    list));
    }

    // Compares the whole list as JSON text, so order and number of entries count. The expected
    // array is encoded twice: dump() gives ["*"], and js() makes that a string literal to set
    // against the output of JSON.stringify.
    void wait_for_entries(std::string_view list, const Json& expected) {
        chat().wait_for(
            fmt::format("JSON.stringify([...document.querySelectorAll('[data-list=\"{}\"] li')]"
                        ".map((item) => item.dataset.entry)) === {}",
                        list, js(expected.dump())));
    }

    // Asks the backend directly and not through what the page shows. A failed call is recorded,
    // and its error value is returned in place of an answer.
    Json backend_answer(std::string_view command) {
        const ScriptOutcome answer = invoke(command);
        EXPECT_TRUE(answer.ok) << answer.value;
        return answer.value;
    }

    // The stored setting once the page expression `holds` is true of it (as `value`).
    Json stored_setting(std::string_view key, std::string_view holds) {
        // Polls until the row exists and the condition is true of it. The time limit is that of
        // the guard pushes, because the page stores the guard only after the backend has taken it.
        const std::string query = fmt::format("SELECT value FROM settings WHERE key = '{}'", key);
        const auto deadline = std::chrono::steady_clock::now() + kGuardPushes;
        while (std::chrono::steady_clock::now() < deadline) {
            const Json rows = chat().sql(query);
            if (!rows.empty()) {
                const Json value = Json::parse(rows[0]["value"].get<std::string>());
                // The condition is JavaScript run in the page, with the parsed setting passed as
                // an argument, so callers can write value.enabled or use ?. on parts that may be
                // null.
                const Json held =
                    evaluate(fmt::format("const value = arguments[0]; return {};", holds),
                             Json::array({value}));
                // Only a real true ends the wait; a condition that yields null or another value
                // leads to the next attempt.
                if (held == true) {
                    return value;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        // This function returns a value, so it cannot use a fatal assertion. The caller goes on
        // with a null setting after the failure has been recorded.
        ADD_FAILURE() << key << " never held " << holds << ": " << chat().sql(query);
        return nullptr;
    }
};

// Edits the folder list, the blocked patterns and the guard in one session, then restarts and
// expects the same state in the window and in the backend. It ends by turning the guard off, which
// must not ask for confirmation.
TEST_F(SecuritySettings, FolderAndNetworkPoliciesAreEditedInForceAndKeptAcrossARestart) {
    testing::TempDir projects("vesk-allowed");
    const std::string folder = (projects.path() / "atlas").string();
    fs::create_directories(folder);
    open_security();

    // The default root goes, the project folder comes; a pattern is added once.
    wait_for_entries("allowed_folder", Json::array({"*"}));
    save_guide_picture("security", "#security-settings");
    // The blanks around the path must be gone from the entry, since the next line expects the bare
    // path.
    add_to("allowed_folder", "  " + folder + "  ");
    wait_for_entries("allowed_folder", Json::array({"*", folder}));
    click(fmt::format("[data-list=\"allowed_folder\"] [data-entry=\"*\"]"), "Remove");
    wait_for_entries("allowed_folder", Json::array({folder}));
    add_to("blocked_pattern", "vault-notes");
    add_to("blocked_pattern", ".env");
    chat().wait_for("[...document.querySelectorAll('[data-list=\"blocked_pattern\"] li')]"
                    ".some((item) => item.dataset.entry === 'vault-notes')");
    // A count of 1 rules out both a missing entry and a doubled one.
    const Json patterns = entries("blocked_pattern");
    EXPECT_EQ(std::count(patterns.begin(), patterns.end(), Json(".env")), 1) << patterns;

    // Zorazir Ovadi goes on only once the note is ticked.
    evaluate("document.querySelector('[name=\"network_guard_enabled\"]').click();");
    // The first click opens a confirmation and does not yet turn the guard on. Its button stays
    // disabled until the note is ticked, so it is checked before that tick.
    chat().wait_for("document.querySelector('[aria-label=\"Turn on Zorazir Ovadi?\"]') !== null");
    EXPECT_EQ(
        evaluate("return [...document.querySelectorAll('[aria-label=\"Turn on Zorazir Ovadi?\"]"
                 " button')].find((b) => b.innerText === 'Enable Zorazir Ovadi').disabled;"),
        true);
    evaluate("document.querySelector('[name=\"guard_understood\"]').click();");
    click("[aria-label=\"Turn on Zorazir Ovadi?\"]", "Enable Zorazir Ovadi");
    chat().wait_for("document.querySelector('[name=\"network_guard_enabled\"]').checked");
    chat().wait_for("window.__forms.choose('network_guard_preset', 'strict')");

    // Both settings must be seen in the table before the restart; otherwise the program could
    // close with a change still on its way.
    stored_setting("mount_allowlist", "value.blockedPatterns.includes('vault-notes')");
    const Json guard =
        stored_setting("network_guard", "value.enabled && value.presetId === 'strict'");
    // Metadata of the curated rules is stored along with the guard once it has been applied,
    // though the test never entered any.
    EXPECT_NE(guard["bundleMetadata"], nullptr) << guard;
    const Json config = backend_answer("get_network_guard_config");
    EXPECT_EQ(config["enabled"], true) << config;
    EXPECT_EQ(config["preset_id"], "strict") << config;

    restart();
    chat().wait_for_main_screen();
    open_security();
    wait_for_entries("allowed_folder", Json::array({folder}));
    EXPECT_NE(entries("blocked_pattern").dump().find("vault-notes"), std::string::npos);
    // The restarted page shows the guard only after the push made at start, so this wait gets the
    // longer limit in place of the usual one.
    const auto shown = session().wait_until(
        "document.querySelector('[name=\"network_guard_enabled\"]').checked && "
        "document.querySelector('[name=\"network_guard_preset\"]').value === 'strict'",
        kGuardPushes);
    ASSERT_TRUE(shown) << shown.error();

    const Json allowlist = backend_answer("get_mount_allowlist");
    EXPECT_NE(allowlist.dump().find(folder), std::string::npos) << allowlist;
    EXPECT_NE(allowlist.dump().find("vault-notes"), std::string::npos) << allowlist;
    // The quotes are part of the search: it finds an entry that is exactly * and ignores a longer
    // pattern that merely contains a star.
    EXPECT_EQ(allowlist.dump().find("\"*\""), std::string::npos) << allowlist;
    EXPECT_EQ(backend_answer("get_network_guard_config")["enabled"], true);

    // Off is immediate, and stays off after the next start.
    evaluate("document.querySelector('[name=\"network_guard_enabled\"]').click();");
    // The stored row shows that the change has gone through, so the backend can be asked right
    // after it.
    stored_setting("network_guard", "value.enabled === false");
    EXPECT_EQ(backend_answer("get_network_guard_config")["enabled"], false);
}

// Adds a folder through the desktop's file dialog instead of the text field, then removes it and
// expects the list and the backend to be back where they began.
TEST_F(SecuritySettings, AFolderChosenInTheDialogIsAllowedAndRemovedAgain) {
    testing::TempDir projects("vesk-allowed");
    const std::string folder = (projects.path() / "atlas").string();
    fs::create_directories(folder);
    // The dialog opens in the last project folder.
    chat().execute(fmt::format("INSERT INTO settings (key, value) VALUES ('last_workspace', '{}') "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               Json(folder).dump()));
    // The page is opened after the last project folder has been stored, so the dialog can start
    // there.
    open_security();

    // The dialog is a window of its own outside the page, so scripts cannot reach it. It is found
    // and operated with key presses on the session's X11 display.
    auto display = testing::X11Display::open(session().desktop().display());
    ASSERT_TRUE(display) << display.error();
    click("[data-list=\"allowed_folder\"] form", "Choose folder…");
    const auto dialog = wait_for_dialog(*display, "Choose an allowed folder");
    ASSERT_TRUE(dialog) << dialog.error();
    // The folder holds no folders, so nothing is selected and "Open" answers the folder.
    ASSERT_TRUE(display->press_keys(*dialog, {"alt+o"}));
    wait_for_entries("allowed_folder", Json::array({"*", folder}));
    // Besides the path, this requires the new root to be writable, which the list on the page is
    // not asked about here.
    stored_setting("mount_allowlist", fmt::format("value.allowedRoots.some((root) => "
                                                  "root.path === {} && root.readWrite)",
                                                  js(folder)));
    EXPECT_NE(backend_answer("get_mount_allowlist").dump().find(folder), std::string::npos);

    // js() supplies the quotes of the attribute value, so a path with special characters still
    // forms a valid selector.
    click(fmt::format("[data-list=\"allowed_folder\"] [data-entry={}]", js(folder)), "Remove");
    wait_for_entries("allowed_folder", Json::array({"*"}));
    // One root left means that the default entry survived the removal.
    stored_setting("mount_allowlist", "value.allowedRoots.length === 1");
    EXPECT_EQ(backend_answer("get_mount_allowlist").dump().find(folder), std::string::npos);
}

// The shipped curated rules under a newer revision, then a host that answers 503.
class SecuritySettingsRefresh : public SecuritySettings {
protected:
    // The members, though declared below, are ready when this body runs, and the body finishes
    // before SetUp(). So the address is set and the route answers before the program can ask for
    // it. The route keeps its own copy of the edited bundle text.
    SecuritySettingsRefresh() {
        Json bundle = Json::parse(
            testing::read_file(fs::path(TARN_SOURCE_DIR) / "resources/network-guard-bundle.json"));
        bundle["metadata"]["revision"] = "e2e-refresh-7";
        bundle["metadata"]["updated_at"] = "2026-12-01T09:30:00Z";
        rules_.route("/bundle.json", [this, body = bundle.dump()](const auto&, auto& reply) {
            // The increment yields the old count, so request 1 sees 0 and gets the bundle, while
            // request 2 sees 1 and gets a 503, as do later ones. The test's first click on refresh
            // therefore has to be the first download.
            if (served_++ == 0) {
                reply.send(200, body);
            } else {
                reply.send(503, "down");
            }
        });
    }

    // The counter is declared before the server whose handler uses it, and so outlives it. The
    // server in turn comes before the variable that needs its address.
    std::atomic<int> served_{0};
    testing::LoopbackHttpServer rules_;
    testing::ScopedEnv variables_{
        {"VESKTARN_NETWORK_GUARD_BUNDLE_URL", rules_.url("/bundle.json")}};
};

// Refreshes twice: the first download must show up on the page, in the table and in the backend,
// and the second must report its error and leave all that was loaded in place.
TEST_F(SecuritySettingsRefresh, RefreshedCuratedRulesAreShownAndKeptAndAFailedRefreshSaysWhy) {
    open_security();
    click("[aria-label=\"Zorazir Ovadi\"]", "Manage");
    click("[aria-label=\"Curated rules\"]", "Refresh curated rules");

    // The revision was made up by this fixture, so finding it in the setting proves that the rules
    // came from the test's server and not from the shipped file.
    const Json guard =
        stored_setting("network_guard", "value.bundleMetadata?.revision === 'e2e-refresh-7'");
    EXPECT_EQ(guard["bundleMetadata"]["updatedAt"], "2026-12-01T09:30:00Z") << guard;
    chat().wait_for("document.querySelector('.security-dialog__curated')?.textContent"
                    ".startsWith('Updated ')");
    EXPECT_EQ(backend_answer("get_network_guard_config")["bundle_metadata"]["revision"],
              "e2e-refresh-7");

    // This is the second request to the server, the one answered with 503, and the status code has
    // to appear in the message shown to the user.
    click("[aria-label=\"Curated rules\"]", "Refresh curated rules");
    chat().wait_for("document.querySelector('[aria-label=\"Curated rules\"] [role=\"alert\"]')"
                    "?.textContent === 'Failed to download Zorazir Ovadi bundle: HTTP 503'");
    // A failed download must not empty or replace the rules in force, so the revision from the
    // first refresh is expected again.
    EXPECT_EQ(backend_answer("get_network_guard_config")["bundle_metadata"]["revision"],
              "e2e-refresh-7");
    stored_setting("network_guard", "value.bundleMetadata?.revision === 'e2e-refresh-7'");
}

} // namespace
} // namespace tarn::e2e
