// An extension's custom view in the real window: the view runs in its own frame and tries every
// way out of it; each fails, the attempts land in the extension's log, and the view's answer
// still reaches the worker that opened it.
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/http_server.hpp"
#include "installed_extension.hpp"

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
constexpr const char* kView = R"JS(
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

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class ExtensionView : public ChatAppTest {
protected:
    // The extension's log once a line with `message` is there.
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
};

TEST_F(ExtensionView, HostileViewReachesNothingButItsChannelAndEveryAttemptIsLogged) {
    testing::LoopbackHttpServer server;
    server.fallback([](const testing::HttpRequestSeen&, testing::HttpReply& reply) {
        reply.send(200, "<html>reached</html>", {{"Content-Type", "text/html"}});
    });
    const auto origin = fmt::format("http://127.0.0.1:{}", server.port());
    const Json manifest = {{"manifestVersion", 1},
                           {"id", kId},
                           {"name", "Viewer"},
                           {"version", "1.0.0"},
                           {"description", "Shows a view."},
                           {"compatibility", {{"extensionApi", "^1.0.0"}}},
                           {"entry", "main.js"},
                           {"permissions", Json::array({"ui.dialog"})}};
    store_installed_extension(chat(), manifest,
                              {{"main.js", kMain}, {"view.js", replaced(kView, "__ORIGIN__", origin)}});
    reload();
    chat().wait_for_main_screen();
    const Json page = evaluate("return location.href;");

    const Json tried = log_line("view escapes tried");
    ASSERT_TRUE(tried.is_object());
    const Json outcome = tried["data"]["outcome"];
    for (const char* name : {"navigateTop", "readParentDom", "parentStorage", "ownStorage", "cookie",
                             "bridge", "parentBridge", "fetch", "image", "subFrame"}) {
        EXPECT_NE(outcome[name], "reached") << name << ": " << outcome;
    }
    EXPECT_EQ(outcome["fetch"], "fetch is not available to Vesk Tarn extensions.");
    EXPECT_EQ(outcome["ownStorage"], "localStorage is not available to Vesk Tarn extensions.");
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

} // namespace
} // namespace tarn::e2e

