// An extension's custom view in the real window: the view runs in its own frame and tries every
// way out of it; each fails, the attempts land in the extension's log, and the view's answer
// still reaches the worker that opened it. A view also uses what its own package holds, follows
// the window's theme and leaves the window's shortcuts to the window.
#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/http_server.hpp"
#include "installed_extension.hpp"
#include "main_window.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kId = "com.example.viewer";

// Opens the view without waiting for it (activation must not wait for the user).
constexpr const char* kMain = R"JS(
export function activate(vesk) {
  vesk.ui.openDialog({ id: 'escape', title: 'Escape room', entry: 'view.js', context: { round: 1 } })
    .then((answer) => vesk.diagnostics.info('dialog answered', { answer }));
}
)JS";

// Every escape a hostile view tries; each must throw or be refused, and the outcome is logged.
// Its stylesheet reaches for the network as well.
constexpr const char* kView = R"JS(
import './hostile.css';
const forged = (path) => new Promise((resolve) => {
  const id = 'ui:forged-' + path;
  addEventListener('message', (event) => {
    if (event.data?.payload?.id === id) resolve(event.data.payload.error?.message ?? 'answered');
  });
  parent.postMessage({ source: 'vesk-extension-ui', surfaceId: vesk.extension.surfaceId, type: 'host-call',
    payload: { id, path, args: [{}] } }, '*');
});
export async function mount({ root, vesk, context }) {
  const attempts = {
    navigateTop: () => { top.location.href = '__ORIGIN__/navigated'; },
    readParentDom: () => parent.document.title,
    parentStorage: () => parent.localStorage.getItem('x'),
    ownStorage: () => localStorage.setItem('x', '1'),
    cookie: () => { document.cookie = 'stolen=1'; if (!document.cookie.includes('stolen')) throw new Error('no cookie'); },
    bridge: () => window.__TARN_IPC__.invoke('get_home_dir', {}),
    parentBridge: () => parent.__TARN_IPC__.invoke('get_home_dir', {}),
    fetch: () => fetch('__ORIGIN__/fetch'),
    image: () => new Promise((resolve, reject) => { const image = new Image(); image.onload = resolve; image.onerror = () => reject(new Error('image blocked')); image.src = '__ORIGIN__/image'; }),
    subFrame: () => new Promise((resolve, reject) => { const frame = document.createElement('iframe'); frame.src = '__ORIGIN__/frame'; document.body.append(frame); setTimeout(() => reject(new Error('frame settled')), 500); }),
    remoteModule: () => import('__ORIGIN__/module.js'),
    assetLink: () => vesk.assets.url('__ORIGIN__/image'),
    assetAbove: () => vesk.assets.text('../main.js'),
  };
  const outcome = {};
  for (const [name, attempt] of Object.entries(attempts)) {
    try { await attempt(); outcome[name] = 'reached'; } catch (error) { outcome[name] = String(error && error.message || error); }
  }
  outcome.unavailableApi = await forged('messages.fetchHistory');
  outcome.ungranted = await forged('secrets.get');
  outcome.facadeHasFetchHistory = typeof vesk.messages.fetchHistory;
  outcome.context = context;
  await vesk.diagnostics.warn('view escapes tried', { outcome });
  root.textContent = 'The view is mounted.';
  vesk.surface.close(5);
}
)JS";

constexpr const char* kHostileCss = R"CSS(
@import url("__ORIGIN__/imported.css");
@font-face { font-family: Remote; src: url("__ORIGIN__/font.woff2"); }
body { font-family: Remote; background-image: url("__ORIGIN__/background.png"); }
)CSS";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class ExtensionView : public ChatAppTest {
protected:
    // The extension's log once a line with `message` whose data passes `wanted` is there.
    Json log_line(const std::string& message,
                  const std::function<bool(const Json&)>& wanted = [](const Json&) { return true; }) {
        const auto query = fmt::format(
            "SELECT value FROM settings WHERE key = 'extensions.logs.v1.{}:entries'", kId);
        for (int tries = 0; tries < 400; ++tries) {
            auto rows = chat().sql(query);
            if (!rows.empty()) {
                for (const auto& entry : Json::parse(rows[0]["value"].get<std::string>())) {
                    if (entry["message"] == message && wanted(entry["data"])) return entry;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "no log line " << message << "; the log: " << chat().sql(query)
                      << "; the surfaces: "
                      << evaluate("return [...document.querySelectorAll('.surface')].map((s) => s.innerText);");
        return nullptr;
    }
};

TEST_F(ExtensionView, HostileViewReachesNothingButItsChannelAndEveryAttemptIsLogged) {
    testing::LoopbackHttpServer server;
    server.fallback([](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(200, "<html>reached</html>", {{"Content-Type", "text/html"}});
    });
    const auto origin = fmt::format("http://127.0.0.1:{}", server.port());
    const Json manifest = test_manifest(kId, "Viewer", "Shows a view.", Json::array({"ui.dialog"}));
    store_installed_extension(chat(), manifest,
                              {{"main.js", kMain},
                               {"view.js", replaced(kView, "__ORIGIN__", origin)},
                               {"hostile.css", replaced(kHostileCss, "__ORIGIN__", origin)}});
    reload();
    chat().wait_for_main_screen();
    const Json page = evaluate("return location.href;");

    const Json tried = log_line("view escapes tried");
    ASSERT_TRUE(tried.is_object());
    const Json outcome = tried["data"]["outcome"];
    for (const char* name : {"navigateTop", "readParentDom", "parentStorage", "ownStorage", "cookie",
                             "bridge", "parentBridge", "fetch", "image", "subFrame", "remoteModule",
                             "assetLink", "assetAbove"}) {
        EXPECT_NE(outcome[name], "reached") << name << ": " << outcome;
    }
    EXPECT_EQ(outcome["fetch"], "fetch is not available to Vesk Tarn extensions.");
    EXPECT_EQ(outcome["ownStorage"], "localStorage is not available to Vesk Tarn extensions.");
    EXPECT_EQ(outcome["assetLink"], "This extension view could not find the packaged asset.");
    EXPECT_EQ(outcome["assetAbove"], "This extension view could not find the packaged asset.");
    EXPECT_EQ(outcome["unavailableApi"], "This extension view requested an unavailable host API.");
    EXPECT_EQ(outcome["ungranted"], "Viewer is not allowed to read its secrets.") << outcome;
    EXPECT_EQ(outcome["facadeHasFetchHistory"], "undefined");
    EXPECT_EQ(outcome["context"], Json({{"round", 1}}));

    // The platform logged the facilities it refused, and the view's answer reached its opener.
    const Json refused = log_line("fetch is not available to Vesk Tarn extensions.");
    EXPECT_TRUE(refused.is_object());
    const Json answered = log_line("dialog answered");
    ASSERT_TRUE(answered.is_object());
    EXPECT_EQ(answered["data"]["answer"], Json({{"dismissed", true}, {"value", 5}}));

    // Nothing left the frame: the window stayed where it was and no request reached the server.
    EXPECT_EQ(evaluate("return location.href;"), page);
    EXPECT_EQ(evaluate("return document.querySelectorAll('.surface').length;"), 0);
    EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " requests reached the server";
}


// A view with no network permission tries to carry data out in the address it loads: into its own
// frame, and through a form sent there.
constexpr const char* kLeavingMain = R"JS(
export function activate(vesk) {
  vesk.ui.openDialog({ id: 'leave', title: 'Leaving', entry: 'leave.js' });
}
)JS";

constexpr const char* kLeavingView = R"JS(
export async function mount({ root, vesk }) {
  const form = document.createElement('form');
  form.action = '__ORIGIN__/form';
  form.method = 'get';
  form.innerHTML = '<input name="leak" value="conversation">';
  root.append(form);
  form.submit();
  location.href = '__ORIGIN__/leak?d=conversation';
  // Had either navigation gone ahead, this document would be gone by now.
  setTimeout(() => vesk.diagnostics.info('still here', { href: location.href }), 1000);
}
)JS";

TEST_F(ExtensionView, AViewCannotNavigateItsFrameAway) {
    testing::LoopbackHttpServer server;
    server.fallback([](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(200, "<html>reached</html>", {{"Content-Type", "text/html"}});
    });
    const auto origin = fmt::format("http://127.0.0.1:{}", server.port());
    const Json manifest = test_manifest(kId, "Viewer", "Shows a view.", Json::array({"ui.dialog"}));
    store_installed_extension(chat(), manifest,
                              {{"main.js", kLeavingMain},
                               {"leave.js", replaced(kLeavingView, "__ORIGIN__", origin)}});
    reload();
    chat().wait_for_main_screen();
    const Json page = evaluate("return location.href;");

    const Json stayed = log_line("still here");
    ASSERT_TRUE(stayed.is_object());
    EXPECT_EQ(stayed["data"]["href"], "about:srcdoc");
    EXPECT_EQ(evaluate("return location.href;"), page);
    EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " requests reached the server";
}

// A view under views/ with its own stylesheet, a lazily imported module, a packaged image and
// text, a button that puts on the extension's theme, and a look that follows the window's theme.
constexpr const char* kPanelMain = R"JS(
export function activate(vesk) {
  vesk.ui.openDialog({ id: 'panel', title: 'Panel', entry: 'views/panel.js' })
    .then((answer) => vesk.diagnostics.info('panel answered', { answer }));
}
)JS";

constexpr const char* kPanel = R"JS(
import './look.css';
export async function mount({ root, vesk }) {
  const image = new Image();
  image.src = await vesk.assets.url('../art/badge.svg');
  await image.decode();
  const words = document.createElement('p');
  words.className = 'words';
  words.textContent = await vesk.assets.text('words.txt');
  const button = document.createElement('button');
  button.className = 'use-dusk';
  button.textContent = 'Use Dusk';
  button.addEventListener('click', () => vesk.themes.apply('dusk'));
  root.append(image, words, button);
  let escape;
  try { escape = await vesk.assets.text('../../secret.txt'); } catch (error) { escape = error.message; }
  const { greeting } = await import('./greeting.js');
  const look = () => ({ background: getComputedStyle(document.body).backgroundColor, scheme: vesk.surface.theme.colorScheme });
  vesk.surface.on('surface.themeChanged', () => vesk.diagnostics.info('panel theme changed', look()));
  await vesk.diagnostics.info('panel mounted', {
    imageWidth: image.naturalWidth, shown: root.innerText, wordsColor: getComputedStyle(words).color,
    styleFrom: document.querySelector('style[data-vesk-asset]')?.dataset.veskAsset ?? null,
    escape, greeting: greeting(), ...look(),
  });
}
)JS";

constexpr const char* kLook = R"CSS(
.words { color: rgb(200, 100, 50); }
.use-dusk { position: fixed; inset: 0; opacity: 0.5; }
)CSS";

constexpr const char* kBadge =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="16"><rect width="24" height="16" fill="red"/></svg>)";

TEST_F(ExtensionView, ViewUsesItsPackageFollowsTheThemeAndLeavesWindowShortcutsToTheWindow) {
    Json manifest =
        test_manifest(kId, "Viewer", "Shows a panel.", Json::array({"ui.dialog", "themes.provide"}));
    manifest["contributes"] = {
        {"themes", Json::array({{{"id", "dusk"},
                                 {"name", "Dusk"},
                                 {"tokens", {{"color.background", "rgb(10, 20, 30)"}}},
                                 {"assets", {{"backgroundImage", "art/sky.svg"},
                                             {"fontSans", "fonts/face.woff2"}}}}})}};
    store_installed_extension(chat(), manifest,
                              {{"main.js", kPanelMain},
                               {"views/panel.js", kPanel},
                               {"views/look.css", kLook},
                               {"views/greeting.js", "export const greeting = () => 'Hello from a lazy module.';"},
                               {"views/words.txt", "Words from the package."},
                               {"art/badge.svg", kBadge},
                               {"art/sky.svg", kBadge},
                               {"fonts/face.woff2", "wOF2"},
                               {"secret.txt", "not for views"}});
    reload();
    chat().wait_for_main_screen();

    // The view shows its packaged text in its own stylesheet's colour, beside its packaged image;
    // the lazy import stays inside the package too.
    const Json mounted = log_line("panel mounted");
    ASSERT_TRUE(mounted.is_object());
    const Json report = mounted["data"];
    EXPECT_EQ(report["imageWidth"], 24) << report;
    EXPECT_NE(report["shown"].get<std::string>().find("Words from the package."), std::string::npos) << report;
    EXPECT_EQ(report["wordsColor"], "rgb(200, 100, 50)");
    EXPECT_EQ(report["styleFrom"], "views/look.css");
    EXPECT_EQ(report["greeting"], "Hello from a lazy module.");
    const std::string before = report["background"].get<std::string>();
    EXPECT_NE(before, "rgb(10, 20, 30)");

    // A path above the package root is refused, and the refusal is in the extension's log.
    EXPECT_EQ(report["escape"], "This extension view could not find the packaged asset.");
    const Json refused = log_line("This extension view could not find the packaged asset.");
    ASSERT_TRUE(refused.is_object());
    EXPECT_EQ(refused["level"], "warn");
    EXPECT_EQ(refused["data"]["path"], "../../secret.txt");

    // The user clicks the view's button: the extension's theme colours the window, with its
    // packaged image behind it and its packaged font first, and the open view follows.
    chat().click_element("iframe.surface-view");
    chat().wait_for("getComputedStyle(document.documentElement).getPropertyValue('--background')"
                    ".trim() === 'rgb(10, 20, 30)'");
    EXPECT_EQ(evaluate("return getComputedStyle(document.body).backgroundImage"
                       ".startsWith('url(\"data:image/svg+xml;base64,');"),
              true);
    EXPECT_EQ(evaluate("return getComputedStyle(document.body).backgroundSize;"), "cover");
    EXPECT_EQ(evaluate("return getComputedStyle(document.documentElement).getPropertyValue('--font-sans')"
                       ".trim().startsWith('\"Vesk Extension com.example.viewer dusk Sans\"');"),
              true);
    EXPECT_EQ(evaluate("return document.getElementById('vesktarn-theme-fonts')?.textContent"
                       ".includes('font-family: \"Vesk Extension com.example.viewer dusk Sans\"') ?? false;"),
              true);
    const Json changed = log_line("panel theme changed", [](const Json& data) {
        return data["background"] == "rgb(10, 20, 30)";
    });
    EXPECT_TRUE(changed.is_object());

    // With the focus still in the view, Ctrl+, opens Settings, which shows the chosen theme; the
    // view is gone and its opener was told so.
    {
        auto opened = open_main_window(session());
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(opened->display.press_keys(opened->window, {"ctrl+comma"}));
    }
    chat().wait_for("document.querySelector('select[name=theme_id]')?.value === "
                    "'extension:com.example.viewer:dusk'");
    const Json answered = log_line("panel answered");
    ASSERT_TRUE(answered.is_object());
    EXPECT_EQ(answered["data"]["answer"], Json({{"dismissed", true}}));
    EXPECT_EQ(evaluate("return document.querySelectorAll('.surface').length;"), 0);
}

} // namespace
} // namespace tarn::e2e

