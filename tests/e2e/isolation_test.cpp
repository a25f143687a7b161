#include "app_test.hpp"

namespace tarn::e2e {
namespace {

using IsolationTest = AppTest;

constexpr const char* kRefused = "IPC call refused: the page is not the application's own";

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

TEST_F(IsolationTest, ForeignPageHasNoBridgeAndItsMessagesAreRefused) {
    ASSERT_TRUE(driver().navigate("data:text/html,<title>foreign</title><p>not ours</p>"));
    EXPECT_EQ(evaluate("return document.title;"), "foreign");
    EXPECT_EQ(evaluate("return typeof window.__TARN_IPC__;"), "undefined");
    const auto raw = run(R"JS(
        const message = JSON.stringify({ key: 'guessed', cmd: 'app_get_host_platform' });
        return JSON.parse(await window.webkit.messageHandlers.tarn.postMessage(message)
            .catch((error) => error.message));
    )JS");
    EXPECT_EQ(raw, resolved({{"ok", false}, {"e", kRefused}}));

    // Back on the application's own page the bridge works again.
    ASSERT_TRUE(driver().navigate("tarn://localhost/index.html"));
    ASSERT_TRUE(session().wait_until("typeof window.__TARN_IPC__ === 'object'", 30s));
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
}

} // namespace
} // namespace tarn::e2e
