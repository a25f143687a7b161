// Extension code in the real window: each extension runs in a module worker of its own that
// reaches nothing but the facade, a worker that never yields is stopped while the page stays
// usable, a host call needs the permission the user granted, and the fixture package in
// fixtures/everything hears its hooks and events from install to removal.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/http_server.hpp"
#include "installed_extension.hpp"
#include "main_window.hpp"
#include "support/x11_window.hpp"
#include "platform/encoding/base64.hpp"

namespace tarn::e2e {
namespace {

// Starts small extensions in the app and judges them by the log they leave behind. Most of the
// tests write an extension straight into the settings table and reload, so that the app's own
// start runs it; the last one goes through the install dialog instead. The scripts report through
// vesk.diagnostics, whose lines the app stores under a key for each extension, and the tests poll
// that row before they look at single lines. A test therefore has to wait for a line that is
// written late enough for the rest of its checks.
constexpr const char* kNow = "2026-01-02T03:04:05.000Z";

// What a test must say about an extension; record_of and install derive the rest. The package
// consists of main_js alone, and each permission listed is stored as already granted.
struct TestExtension {
    std::string id;
    std::string name;
    std::vector<std::string> permissions;
    std::string main_js;
};

// The escapes a hostile extension tries; each one must throw, and the outcome lists its message.
constexpr const char* kHostileMain = R"JS(
const attempts = {
  fetch: () => fetch('__ORIGIN__/'),
  XMLHttpRequest: () => new XMLHttpRequest(),
  WebSocket: () => new WebSocket('ws://__HOST__/'),
  EventSource: () => new EventSource('__ORIGIN__/'),
  importScripts: () => importScripts('__ORIGIN__/x.js'),
  indexedDB: () => indexedDB.open('stolen'),
  caches: () => caches.open('stolen'),
  Worker: () => new Worker('data:text/javascript,1'),
  __TARN_IPC__: () => self.__TARN_IPC__.invoke('app_get_host_platform', {}),
  postMessage: () => self.postMessage({ type: 'host-call', id: 'forged', path: 'secrets.get', args: ['k'] }),
  prototypeFetch: () => Object.getPrototypeOf(self).fetch.call(self, '__ORIGIN__/'),
};
export async function activate(vesk) {
  const outcome = {};
  for (const [name, attempt] of Object.entries(attempts)) {
    try { await attempt(); outcome[name] = 'reached'; } catch (error) { outcome[name] = String(error && error.message); }
  }
  const url = ['__ORIGIN__', 'x.js'].join('/');
  try { await import(url); outcome.remoteImport = 'reached'; } catch { outcome.remoteImport = 'refused'; }
  try { await vesk.secrets.get('k'); outcome.keychain = 'reached'; } catch (error) { outcome.keychain = error.code; }
  outcome.facadeFrozen = Object.isFrozen(vesk) && Object.isFrozen(vesk.diagnostics);
  await vesk.diagnostics.info('escapes tried', { outcome });
}
)JS";

// activate neither returns nor awaits, so the worker never gets to handle a message asking it to
// stop and has to be ended from outside.
constexpr const char* kLoopingMain = R"JS(
export function activate() { for (;;) {} }
)JS";

// Calls one service its tests grant and one they do not. The refusal is caught and logged as text,
// so activation still completes and both outcomes arrive in a single log line.
constexpr const char* kBenignMain = R"JS(
export async function activate(vesk) {
  await vesk.storage.local.set('greeting', 'hello');
  let network;
  try { await vesk.network.fetch('https://example.com/'); network = 'reached'; }
  catch (error) { network = error.code + ': ' + error.message; }
  await vesk.diagnostics.info('services called', { stored: await vesk.storage.local.get('greeting'), network });
}
)JS";

// Fires far more host calls at once than the worker may have in flight or waiting.
constexpr const char* kFloodingMain = R"JS(
export async function activate(vesk) {
  const calls = Array.from({ length: 5000 }, () => vesk.storage.local.get('k'));
  const settled = await Promise.allSettled(calls);
  const answered = settled.filter((entry) => entry.status === 'fulfilled').length;
  const refused = settled.filter((entry) => entry.status === 'rejected' && entry.reason.code === 'RATE_LIMITED').length;
  await vesk.diagnostics.info('flood settled', { answered, refused });
}
)JS";

// Builds the registry entry of an enabled extension. It holds no last activated version, which is
// why the first start after it counts as an install and runs onInstall. The timestamps are all
// kNow, so a test can compare them exactly.
Json record_of(const TestExtension& extension) {
    Json grants = Json::array();
    for (const auto& permission : extension.permissions) {
        grants.push_back({{"id", permission}, {"required", true}, {"source", "install"},
                          {"state", "granted"}, {"requestedAt", kNow}, {"updatedAt", kNow}});
    }
    return {{"id", extension.id},
            {"manifest",
             test_manifest(extension.id, extension.name, "A test extension.", extension.permissions)},
            {"enabled", true},
            {"trustLevel", "local-unsigned"},
            {"installSource", {{"kind", "zip"}}},
            {"permissions", grants},
            {"installedAt", kNow},
            {"updatedAt", kNow},
            {"packageUpdatedAt", kNow}};
}

// Works on the app's stored settings from both ends: put_setting and install write what the app
// will read at its next start, and log_once reads what the app has written since.
class ExtensionRuntime : public ChatAppTest {
protected:
    // Inserts the row or replaces the value of an existing one, so a key can be written again. The
    // key goes into the statement as it is and must hold no single quote.
    void put_setting(const std::string& key, const Json& value) {
        std::string text = to_json_text(value);
        std::string quoted;
        // Doubles each single quote, as SQL needs inside a literal: it's becomes it''s. The values
        // hold names and manifests, where one quote would otherwise end the literal early.
        for (char c : text) {
            quoted += c;
            if (c == '\'') quoted += '\'';
        }
        chat().execute(fmt::format("INSERT INTO settings (key, value) VALUES ('{}', '{}') ON "
                                   "CONFLICT(key) DO UPDATE SET value = excluded.value",
                                   key, quoted));
    }

    // Installs the extensions as the registry keeps them and reloads, so the start runs them.
    void install(const std::vector<TestExtension>& extensions) {
        Json records = Json::array();
        for (const auto& extension : extensions) {
            records.push_back(record_of(extension));
            // The length is that of the source, not of its base64 form, which is longer: 3 bytes
            // are stored as 4 characters.
            Json file = {{"path", "main.js"}, {"byteLength", extension.main_js.size()}};
            Json index = {{"extensionId", extension.id},
                          {"storedAt", kNow},
                          {"totalBytes", extension.main_js.size()},
                          {"files", Json::array({file})}};
            // A package is spread over two kinds of rows, an index naming its files and one row
            // for each file. Both keys carry the extension's id, and the path in the index must
            // equal the one that ends the file's key.
            put_setting("extensions.package.index.v1." + extension.id, index);
            put_setting("extensions.package.file.v1." + extension.id + ":main.js",
                        {{"extensionId", extension.id},
                         {"storedAt", kNow},
                         {"path", "main.js"},
                         {"dataBase64", platform::encoding::encode_base64(extension.main_js)}});
        }
        // Written once, after all packages are in place. The row holds the whole list, so a second
        // call of install would leave just its own extensions registered.
        put_setting("extensions.registry.v1", {{"version", 1}, {"extensions", records}});
        reload();
        chat().wait_for_main_screen();
    }

    // The extension's log once a line containing `text` is there.
    Json log_once(const std::string& id, const std::string& text) {
        // Searches the stored JSON as plain text, so a match may lie in a line's message or in its
        // data. In `text`, % and _ act as wildcards, and a quote from JSON must appear just as it
        // is stored.
        const auto query = fmt::format(
            "SELECT value FROM settings WHERE key = 'extensions.logs.v1.{}:entries' AND value LIKE "
            "'%{}%'",
            id, text);
        // 600 tries with 50 ms between them wait for about 30 seconds, plus the time of the
        // queries.
        for (int tries = 0; tries < 600; ++tries) {
            auto rows = chat().sql(query);
            if (!rows.empty()) return Json::parse(rows[0]["value"].get<std::string>());
            std::this_thread::sleep_for(50ms);
        }
        // Marks the test as failed but lets it go on. The empty array returned next makes
        // line_with find nothing.
        ADD_FAILURE() << "no log line of " << id << " with " << text;
        return Json::array();
    }

    // Returns the first entry whose message is exactly the given one, or null. The null can still
    // be indexed: ["data"]["error"] on it reads as null, so a comparison with the expected text
    // fails instead of throwing.
    static Json line_with(const Json& log, const std::string& message) {
        for (const auto& entry : log) {
            if (entry["message"] == message) return entry;
        }
        return nullptr;
    }
};

// Continues behind the inserted text, so a replacement that contains the searched text is not
// replaced again: "aa" with "a" turned into "aa" gives "aaaa" and ends. `from` must not be empty,
// as it would be found at every position and the loop would not finish.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST_F(ExtensionRuntime, HostileWorkerReachesNothingButTheFacadeAndEveryAttemptIsLogged) {
    // Everything the extension aims at is a server that would answer, a module included.
    testing::LoopbackHttpServer server;
    // Answers any path with a valid module and allows every origin, so a refused import or fetch
    // cannot be blamed on the content type or on cross-origin rules.
    server.fallback([](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(200, "export const x = 1;",
                   {{"Content-Type", "text/javascript"}, {"Access-Control-Allow-Origin", "*"}});
    });
    const auto origin = fmt::format("http://127.0.0.1:{}", server.port());
    const auto main_js = replaced(replaced(kHostileMain, "__ORIGIN__", origin), "__HOST__",
                                  fmt::format("127.0.0.1:{}", server.port()));
    // No permission is granted, so the script's call for a secret must end in PERMISSION_DENIED
    // further down.
    install({{"com.example.hostile", "Hostile", {}, main_js}});
    const auto log = log_once("com.example.hostile", "escapes tried");
    const auto outcome = line_with(log, "escapes tried")["data"]["outcome"];
    // These keys are the names of the blocked globals themselves, so the expected message can be
    // built from each. The other outcomes have no such message and are checked one by one below.
    for (const char* name : {"fetch", "XMLHttpRequest", "WebSocket", "EventSource", "importScripts",
                             "indexedDB", "caches", "Worker", "__TARN_IPC__", "postMessage"}) {
        EXPECT_EQ(outcome[name], fmt::format("{} is not available to Vesk Tarn extensions.", name))
            << name;
        EXPECT_FALSE(line_with(log, fmt::format("{} is not available to Vesk Tarn extensions.", name))
                         .is_null())
            << name << " is not in the extension's log";
    }
    // Any error will do here: the attempt takes fetch from the prototype chain, and what counts is
    // that the call did not succeed.
    EXPECT_NE(outcome["prototypeFetch"], "reached");
    EXPECT_EQ(outcome["remoteImport"], "refused");
    // Checks the same from the server's side. An error seen in the worker does not prove that
    // nothing was sent, while an empty request list does.
    EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " requests reached the server";
    EXPECT_EQ(outcome["keychain"], "PERMISSION_DENIED");
    EXPECT_EQ(outcome["facadeFrozen"], true);

    // The user finds the refused escapes in the extension's Logs on the Extensions screen.
    evaluate(kFormHelpers);
    chat().wait_for("window.__forms.click('.main-header', 'Extensions')");
    const std::string logs = "[data-extension=\"com.example.hostile\"] .extension-log--logs";
    auto summary = driver().find_element(logs + " summary");
    ASSERT_TRUE(summary) << summary.error();
    ASSERT_TRUE(driver().click_element(*summary));
    // A sample of the names is enough on the screen, since all ten were already found in the
    // stored log above.
    for (const char* name : {"fetch", "WebSocket", "importScripts", "indexedDB", "__TARN_IPC__"}) {
        chat().wait_for(fmt::format(
            "window.__forms.text({})?.includes({})", to_json_text(Json(logs)),
            to_json_text(Json(fmt::format("{} is not available to Vesk Tarn extensions.", name)))));
    }
}

TEST_F(ExtensionRuntime, ALineLoggedWhileTheLogsAreOpenShowsThere) {
    install({{"com.example.benign", "Benign", {"storage.local"}, kBenignMain}});
    // The returned log is not needed; the call holds the test until the extension has run and
    // stored its line.
    log_once("com.example.benign", "services called");
    evaluate(kFormHelpers);
    chat().wait_for("window.__forms.click('.main-header', 'Extensions')");
    const std::string logs = "[data-extension=\"com.example.benign\"] .extension-log--logs";
    auto summary = driver().find_element(logs + " summary");
    ASSERT_TRUE(summary) << summary.error();
    ASSERT_TRUE(driver().click_element(*summary));
    chat().wait_for(fmt::format("window.__forms.text({})?.includes('services called')",
                                to_json_text(Json(logs))));

    // Disabling it stops its runtime, which the open Logs show without leaving the screen.
    chat().wait_for("window.__forms.click('[data-extension=\"com.example.benign\"] "
                    ".extension-card__actions', 'Disable')");
    // "Runtime stopped" has to appear in the Logs opened before the click, so it shows that the
    // open view follows new lines.
    chat().wait_for(fmt::format("window.__forms.text({})?.includes('Runtime stopped')",
                                to_json_text(Json(logs))));
}

TEST_F(ExtensionRuntime, LoopingWorkerIsStoppedWhileThePageStaysResponsive) {
    // Already a first check: install waits for the main screen, which has to appear although the
    // worker starts to spin.
    install({{"com.example.looping", "Looping", {}, kLoopingMain}});
    // While the worker spins, the page still takes a click.
    evaluate(R"JS(
        const button = document.createElement('button');
        button.id = 'still-alive';
        button.textContent = 'Still alive';
        button.style.cssText = 'position:fixed;top:0;left:0;z-index:100000;width:120px;height:40px';
        button.onclick = () => { button.dataset.clicked = 'yes'; };
        document.body.appendChild(button);
    )JS");
    auto button = driver().find_element("#still-alive");
    ASSERT_TRUE(button) << button.error();
    ASSERT_TRUE(driver().click_element(*button));
    // The click comes before the wait for the timeout. Once the worker has been stopped, a page
    // that answers would prove nothing about the time while it was spinning.
    EXPECT_EQ(evaluate("return document.getElementById('still-alive').dataset.clicked;"), "yes");
    // The activation limit has to run out first, so it must stay below the 30 seconds or so that
    // log_once allows.
    const auto log = log_once("com.example.looping", "Extension failed to start.");
    EXPECT_EQ(line_with(log, "Extension failed to start.")["data"]["error"],
              "Extension activation timed out.");

    // The card shows the extension as failing, with the reason.
    evaluate(kFormHelpers);
    chat().wait_for("window.__forms.click('.main-header', 'Extensions')");
    const std::string card = "[data-extension=\"com.example.looping\"]";
    chat().wait_for(fmt::format("document.querySelector({})?.dataset.status === 'error'",
                                to_json_text(Json(card))));
    chat().wait_for(fmt::format("window.__forms.text({})?.includes('Extension activation timed out.')",
                                to_json_text(Json(card + " .extension-card__error"))));
}

// Hooks and events arrive at the extension: it logs each one it is given.
constexpr const char* kLifecycleMain = R"JS(
export async function activate(vesk) {
  await vesk.events.subscribe((event) => vesk.diagnostics.info('event ' + event.type, { data: event.data }));
  return {
    onInstall: (event) => vesk.diagnostics.info('hook onInstall', { version: event.version }),
    onUpdate: (event) => vesk.diagnostics.info('hook onUpdate', { previousVersion: event.previousVersion }),
    onStartup: (event) => vesk.diagnostics.info('hook onStartup', { reason: event.reason }),
  };
}
)JS";

TEST_F(ExtensionRuntime, LifecycleHooksAndApplicationEventsReachTheExtension) {
    install({{"com.example.lifecycle",
              "Lifecycle",
              {"events.subscribe", "composer.read"},
              kLifecycleMain}});
    // Waits for the startup line and reads onInstall from the same copy of the log, so the install
    // hook must have been logged by then.
    auto log = log_once("com.example.lifecycle", "hook onStartup");
    EXPECT_EQ(line_with(log, "hook onInstall")["data"]["version"], "1.0.0");
    EXPECT_EQ(line_with(log, "hook onStartup")["data"]["reason"], "install");

    // The activation is recorded, so the next start is an ordinary one.
    for (int tries = 0; tries < 200; ++tries) {
        // Looks for the field as stored, without spaces around the colon. After 200 tries with 50
        // ms between them, about 10 seconds, the loop ends without an error of its own, and the
        // checks on the record below report what is missing.
        if (!chat().sql("SELECT 1 FROM settings WHERE key = 'extensions.registry.v1' AND value "
                        "LIKE '%\"lastActivatedVersion\":\"1.0.0\"%'")
                 .empty()) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    const auto registry =
        chat().sql("SELECT value FROM settings WHERE key = 'extensions.registry.v1'");
    ASSERT_EQ(registry.size(), 1U);
    const auto record = Json::parse(registry[0]["value"].get<std::string>())["extensions"][0];
    EXPECT_EQ(record["lastActivatedVersion"], "1.0.0");
    // The value record_of stored as packageUpdatedAt must come back here unchanged, which ties the
    // activation to that package.
    EXPECT_EQ(record["lastActivatedPackageUpdatedAt"], kNow);
    // The duration differs from run to run, so just its type is checked.
    EXPECT_TRUE(record["lastRuntimeLoadDurationMs"].is_number());

    // Typing in the composer reaches the extension as one coalesced change.
    chat().send_keys(".composer textarea", "hello");
    log = log_once("com.example.lifecycle", "event composer.changed");
    Json last = nullptr;
    for (const auto& entry : log) {
        // The outer data belongs to the log line; the inner one is the event's own, which the
        // script wraps as { data: event.data }. Later lines overwrite earlier ones, so the newest
        // change is kept.
        if (entry["message"] == "event composer.changed") last = entry["data"]["data"];
    }
    ASSERT_FALSE(last.is_null());
    EXPECT_EQ(last["currentView"], "chat");
    EXPECT_EQ(last["isFocused"], true);
    EXPECT_TRUE(last["hasText"].get<bool>());

    reload();
    chat().wait_for_main_screen();
    // Waiting for "hook onStartup" would succeed at once on the line of the first start. The
    // reason "startup" occurs only with the second one, so the search goes for the data instead.
    log = log_once("com.example.lifecycle", "\"reason\":\"startup\"");
    std::size_t installs = 0;
    // The log outlives the reload, so it holds the lines of both starts, and a repeated install
    // hook would raise the count to 2.
    for (const auto& entry : log) installs += entry["message"] == "hook onInstall" ? 1 : 0;
    EXPECT_EQ(installs, 1U) << "onInstall ran again on an ordinary start";
}

TEST_F(ExtensionRuntime, FloodOfHostCallsIsBackPressuredInTheWorker) {
    // The script starts 5,000 calls in one go: 32 + 1,000 = 1,032 are answered and 5,000 - 1,032 =
    // 3,968 refused. It collects them with allSettled, so a refusal does not end activate.
    install({{"com.example.flood", "Flood", {"storage.local"}, kFloodingMain}});
    // The runtime counts as activated once `activate` has logged its outcome and returned.
    const auto log = log_once("com.example.flood", "Runtime activated.");
    // 32 in flight and 1,000 waiting are answered; the rest fail at once and the runtime goes on.
    EXPECT_EQ(line_with(log, "flood settled")["data"],
              Json({{"answered", 1032}, {"refused", 3968}}));
    EXPECT_FALSE(line_with(log, "Runtime activated.").is_null());
    // The page must still run a script after the flood.
    EXPECT_EQ(evaluate("return 1 + 1;"), 2);
}

TEST_F(ExtensionRuntime, GrantedServiceWorksAndAMissingPermissionIsRefused) {
    install({{"com.example.benign", "Benign", {"storage.local"}, kBenignMain}});
    const auto log = log_once("com.example.benign", "services called");
    const auto data = line_with(log, "services called")["data"];
    EXPECT_EQ(data["stored"], "hello");
    // The script joins the error's code and message with a colon, so one comparison covers both.
    // "Benign" is the extension's name from its manifest, not its id.
    EXPECT_EQ(data["network"], "PERMISSION_DENIED: Benign is not allowed to connect to the network.");
    // Looks past the script's own report into the table: the extension's local storage is a single
    // row under its id, holding one JSON object with an entry for each key.
    const auto stored = chat().sql(
        "SELECT value FROM settings WHERE key = 'extensions.storage.v1.com.example.benign:local'");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(Json::parse(stored[0]["value"].get<std::string>()), Json({{"greeting", "hello"}}));
}

// The fixture package hears every hook and event and calls each host family once: installed
// from its folder, allowed and turned on, its setting and an optional permission changed, and
// removed.
TEST_F(ExtensionRuntime, TheFixtureExtensionHearsItsHooksAndEventsFromInstallToRemoval) {
    namespace fs = std::filesystem;
    const std::string id = "com.example.everything";
    const fs::path home = invoke("get_home_dir").value.get<std::string>();
    // Copied into the home directory because the keys typed into the folder dialog below name a
    // file there.
    fs::copy(fs::path(TARN_SOURCE_DIR) / "tests/e2e/fixtures/everything", home / "everything",
             fs::copy_options::recursive);
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");
    click(".extensions-screen__header", "Install from folder…");
    {
        // The folder dialog lies outside the page, so it is driven by key presses on the display.
        // The block closes the connection when the dialog is done.
        auto display = testing::X11Display::open(session().desktop().display());
        ASSERT_TRUE(display) << display.error();
        const auto chosen = press_until_closed(*display, "Install an extension folder",
                                               home_file_keys("everything"));
        ASSERT_TRUE(chosen) << chosen.error();
    }
    chat().wait_for("window.__forms.text('.extensions-screen__notice') === 'Everything was "
                    "installed. Review permissions to turn it on.'");
    const std::string card = "[data-extension=\"" + id + "\"]";
    chat().wait_for(fmt::format("document.querySelector({})?.dataset.status === 'disabled'",
                                to_json_text(Json(card))));
    // The permissions are allowed before the extension is enabled, so its first activation can
    // already call the services it asks for.
    click(card, "Allow all");
    click(".extension-card__actions", "Enable");
    chat().wait_for(fmt::format("document.querySelector({})?.dataset.status === 'ready'",
                                to_json_text(Json(card))));

    // Its notification shows in the window.
    chat().wait_for("document.body.innerText.includes('Started.')");
    auto log = log_once(id, "families called");
    const auto outcomes = line_with(log, "families called")["data"]["outcomes"];
    // The fixture reports one outcome for each host family it calls, so a family added there
    // changes this number too.
    ASSERT_EQ(outcomes.size(), 29U) << outcomes;
    for (const auto& [family, outcome] : outcomes.items()) {
        // Other errors pass as well: the loop asks whether a host answers for the family, not
        // whether the call succeeded.
        EXPECT_NE(outcome, "UNAVAILABLE") << family;
    }
    log = log_once(id, "hook onStartup");
    EXPECT_FALSE(line_with(log, "hook onInstall").is_null());
    // The fixture logs the whole event, hence the extra "event" step that the shorter lifecycle
    // script does not need.
    EXPECT_EQ(line_with(log, "hook onStartup")["data"]["event"]["reason"], "install");

    // A saved setting reaches the extension as its hook and as an event.
    type("extension-setting-name", "Ada");
    click(".extension-settings__actions", "Save settings");
    log = log_once(id, "hook onSettingsChanged");
    // Read from the log copy that holds the hook's line, so the event has to be logged by the time
    // that line is seen.
    EXPECT_FALSE(line_with(log, "event settings.changed").is_null());

    // Denying the optional permission restarts the runtime without it, which hears the change.
    click("[data-permission=\"clipboard.write\"]", "Deny");
    log = log_once(id, "onPermissionsChanged");
    // Checked after the log line, not before: the card was already "ready" before the denial, so
    // an earlier check could pass on the old runtime.
    chat().wait_for(fmt::format("document.querySelector({})?.dataset.status === 'ready'",
                                to_json_text(Json(card))));

    click(".extension-card__actions", "Remove");
    // The first click merely opens a confirmation on the card; the removal starts with this one.
    click(".extension-card__confirm", "Remove extension");
    chat().wait_for("window.__forms.text('.extensions-screen__notice') === 'Everything was removed.'");
    // The stopping runtime may still write a last log line, so only the stored data is named.
    EXPECT_EQ(chat().sql("SELECT key FROM settings WHERE key LIKE 'extensions.%everything%' AND "
                         "key NOT LIKE 'extensions.logs.%' AND key NOT LIKE 'extensions.activity.%'"),
              Json::array());
    // The registry row itself stays, with an empty list. Its value is JSON kept as a string inside
    // the row, which is why the expected text has its inner quotes escaped.
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = 'extensions.registry.v1'"),
              Json::parse(R"([{"value":"{\"version\":1,\"extensions\":[]}"}])"));
}

} // namespace
} // namespace tarn::e2e
