/*
 * Runs one application session per test and turns its results into test outcomes. SetUp starts the
 * session that the helpers share, and TearDown stops it. Calls into the page go through the
 * session or its driver, and when these fail the helpers record a test failure, in several cases
 * with the program's output beside it. Helpers that change the page or the window wait for a
 * condition in the page before they return, so the next step does not run against a half-loaded or
 * half-sized page. Pictures are taken only when an environment variable names a folder.
 */
#include "app_test.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace tarn::e2e {

namespace {

constexpr const char* kBridgeReady =
    "document.readyState === 'complete' && typeof window.__TARN_IPC__ === 'object'";

testing::AppSessionOptions app_options(std::filesystem::path binary) {
    return {std::move(binary), {"--automation"}, kBridgeReady};
}

// WebKit takes a screenshot at the page's next presentation update, which a still page (no caret,
// nothing moving) never makes: until `kStopRepaints`, a transparent pixel changes every frame.
constexpr const char* kStartRepaints = R"JS(
    const pixel = document.createElement('div');
    pixel.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none';
    document.body.append(pixel);
    let odd = false;
    const repaint = () => {
      if (!pixel.isConnected) return;
      odd = !odd;
      pixel.style.background = odd ? 'rgba(0, 0, 0, 0)' : 'rgba(255, 255, 255, 0)';
      requestAnimationFrame(repaint);
    };
    requestAnimationFrame(repaint);
    window.__e2eRepaints = pixel;
    return null;)JS";
constexpr const char* kStopRepaints = "window.__e2eRepaints?.remove(); return null;";

} // namespace

void AppTest::SetUp() {
    // A test may start over with a fresh home: the run before it ends first.
    session_.reset();
    // The result stays in a local until the start has succeeded, so a failed start leaves
    // `session_` null. GoogleTest still calls TearDown then, which is why that returns early on
    // null.
    auto session = testing::AppSession::start(app_options(app_binary()));
    ASSERT_TRUE(session) << session.error();
    session_ = std::move(*session);
}

std::filesystem::path AppTest::app_binary() const {
    return TARN_APP_BINARY;
}

void AppTest::TearDown() {
    if (!session_) {
        return;
    }
    // A failure seen in another window often began in this one.
    if (HasFailure()) {
        std::cout << "the first window's program:\n" << session_->program_output() << '\n';
    }
    session_->stop();
}

// Two levels of failure meet here: `outcome` is empty when the harness could not get an answer,
// while a rejection by the page is an ordinary value inside it. The first must record a failure,
// or a test that expects a rejection could pass on a broken connection.
ScriptOutcome AppTest::run(std::string_view body, const Json& args) {
    auto outcome = session_->run(body, args);
    if (!outcome) {
        ADD_FAILURE() << outcome.error() << '\n' << session_->program_output();
        return rejected("harness failure: " + outcome.error());
    }
    return *outcome;
}

ScriptOutcome AppTest::invoke(std::string_view command, const Json& args) {
    auto outcome = session_->invoke(command, args);
    if (!outcome) {
        ADD_FAILURE() << outcome.error() << '\n' << session_->program_output();
        return rejected("harness failure: " + outcome.error());
    }
    return *outcome;
}

Json AppTest::evaluate(std::string_view script, const Json& args) {
    auto value = driver().execute(script, args);
    if (!value) {
        ADD_FAILURE() << value.error() << '\n' << session_->program_output();
        return Json();
    }
    return *value;
}

void AppTest::reload() {
    auto refreshed = driver().refresh();
    ASSERT_TRUE(refreshed) << refreshed.error();
    auto ready = session_->wait_until(kBridgeReady, 30s);
    ASSERT_TRUE(ready) << ready.error();
}

void AppTest::restart(const std::function<void()>& while_stopped) {
    auto relaunched = session_->relaunch(app_options(app_binary()), while_stopped);
    ASSERT_TRUE(relaunched) << relaunched.error();
}

void AppTest::save_screenshot(const std::string& name) {
    const char* folder = std::getenv("TARN_E2E_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    save_png(folder, name);
}

void AppTest::save_guide_picture(const std::string& name, std::string_view show) {
    const char* folder = std::getenv("TARN_GUIDE_SHOTS");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    const Json before = evaluate("return [window.innerWidth, window.innerHeight];");
    ASSERT_TRUE(before.is_array()) << before;
    // An ASSERT inside size_window only leaves size_window, so the wrapper is needed to stop here
    // as well. A failed screenshot in save_png, in contrast, returns here and the old size is
    // still restored.
    ASSERT_NO_FATAL_FAILURE(size_window(kGuideWidth, kGuideHeight));
    // The start's splash fades out over the page; the picture waits until it is gone.
    auto shown = session_->wait_until("document.getElementById('boot-splash') === null", 30s);
    ASSERT_TRUE(shown) << shown.error();
    if (!show.empty()) {
        // The selector travels as a script argument, so quotes in it cannot break the script text.
        evaluate("document.querySelector(arguments[0]).scrollIntoView({ block: 'start' });"
                 " return null;",
                 Json::array({std::string(show)}));
    }
    save_png(folder, name);
    ASSERT_NO_FATAL_FAILURE(size_window(before[0].get<int>(), before[1].get<int>()));
}

void AppTest::size_window(int width, int height) {
    auto sized = driver().set_window_size(width, height);
    ASSERT_TRUE(sized) << sized.error();
    // The driver's answer alone does not show that the page has its new layout, so the page is
    // asked: for 1280 and 800 the condition is "window.innerWidth === 1280 && window.innerHeight
    // === 800".
    auto settled = session_->wait_until(
        fmt::format("window.innerWidth === {} && window.innerHeight === {}", width, height), 30s);
    ASSERT_TRUE(settled) << settled.error();
}

void AppTest::save_png(const std::filesystem::path& folder, const std::string& name) {
    evaluate(kStartRepaints);
    auto png = driver().screenshot();
    // Runs before the result is checked, so a failed screenshot does not leave the pixel in the
    // page.
    evaluate(kStopRepaints);
    ASSERT_TRUE(png) << png.error();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".png"), std::ios::binary) << *png;
}

std::unique_ptr<testing::AppSession> AppTest::start_other_instance() {
    auto other = testing::AppSession::start(app_options(app_binary()));
    if (!other) {
        ADD_FAILURE() << other.error();
        return nullptr;
    }
    return std::move(*other);
}

std::filesystem::path AppTest::app_log_file() {
    return session().desktop().data_home() / "VeskTarn" / "logs" / "app.log";
}

// Reads the file afresh on each call and sees what has been written by then. A file that cannot be
// opened gives an empty list, and lines that are not JSON objects are skipped.
std::vector<Json> AppTest::app_log_entries(std::string_view event) {
    std::ifstream file(app_log_file());
    std::vector<Json> entries;
    std::string line;
    while (std::getline(file, line)) {
        Json entry = Json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("event", "") == event) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

} // namespace tarn::e2e
