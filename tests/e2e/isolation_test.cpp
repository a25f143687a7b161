/*
 * Checks that the bridge serves the application's own page and refuses other content, from two
 * sides: a sandboxed frame inside the page, and an attempt to navigate the whole window elsewhere.
 * Both tests end by invoking a command from the main page, which would expose a refusal that also
 * broke the page's own bridge.
 */
#include "app_test.hpp"

namespace tarn::e2e {
namespace {

using IsolationTest = AppTest;

// Compared as the `e` field of the raw reply, so the wording has to match exactly.
constexpr const char* kRefused = "IPC call refused: the page is not the application's own";

// The sandbox lacks `allow-same-origin`, so the frame gets an opaque origin and reading a property
// of `parent` throws a SecurityError. The listener is added before the frame is attached, so the
// report cannot arrive unheard, and it checks `event.source` to ignore messages from elsewhere.
TEST_F(IsolationTest, SandboxedSubframeCannotUseTheBridge) {
    // The frame reports what it could reach back to the page with window.postMessage.
    const auto outcome = run(R"JS(
        const frameScript = `
          const report = {};
          report.ownBridge = typeof window.__TARN_IPC__;
          try { report.parentBridge = typeof parent.__TARN_IPC__; }
          catch (error) { report.parentBridge = error.name; }
          (async () => {
            const message = JSON.stringify({ cmd: 'app_get_host_platform', payload: {} });
            try {
              report.raw = JSON.parse(await window.webkit.messageHandlers.tarn
                  .postMessage(message).catch((error) => error.message));
            } catch (error) {
              report.raw = 'unreachable: ' + error;
            }
            parent.postMessage(report, '*');
          })();`;
        const frame = document.createElement('iframe');
        frame.sandbox = 'allow-scripts';
        frame.srcdoc = '<script>' + frameScript + '</' + 'script>';
        const report = new Promise((resolve) => {
          window.addEventListener('message', (event) => {
            if (event.source === frame.contentWindow) resolve(event.data);
          });
        });
        document.body.appendChild(frame);
        return await report;
    )JS");
    EXPECT_EQ(outcome, resolved({{"ownBridge", "undefined"},
                                 {"parentBridge", "SecurityError"},
                                 {"raw", {{"ok", false}, {"e", kRefused}}}}));
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
}

TEST_F(IsolationTest, AForeignPageIsNeverLoadedAndTheAppsPageKeepsItsBridge) {
    // `navigate` answers false for the refused load; the title and address then show that the page
    // was not replaced.
    EXPECT_FALSE(driver().navigate("data:text/html,<title>foreign</title><p>not ours</p>"));
    EXPECT_NE(evaluate("return document.title;"), "foreign");
    EXPECT_EQ(evaluate("return location.href;"), "tarn://localhost/index.html");
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
}

} // namespace
} // namespace tarn::e2e
