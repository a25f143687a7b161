#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "support/app_session.hpp"
#include "support/webdriver.hpp"

namespace tarn::e2e {

using testing::ScriptOutcome;
using testing::unordered;
using namespace std::chrono_literals;

inline ScriptOutcome resolved(Json value) {
    return ScriptOutcome::resolved(std::move(value));
}
inline ScriptOutcome rejected(Json value) {
    return ScriptOutcome::rejected(std::move(value));
}

// Each test drives a fresh run of the application: its own bus, folders, driver and window.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program the test runs; by default the one just built.
    virtual std::filesystem::path app_binary() const;

    testing::AppSession& session() { return *session_; }
    testing::WebDriver& driver() { return session_->driver(); }

    // A failure of the harness itself fails the test and comes back as a rejection.
    ScriptOutcome run(std::string_view body, const Json& args = Json::array());
    ScriptOutcome invoke(std::string_view command, const Json& args = Json::object());
    // Runs a synchronous page script and returns its value (null after a failure).
    Json evaluate(std::string_view script, const Json& args = Json::array());

    // Reloads the page and waits for the bridge to be back.
    void reload();
    // Ends the program and starts it again with the same home, folders and keychain;
    // `while_stopped` runs in between.
    void restart(const std::function<void()>& while_stopped = {});

    // Saves what the window shows as `name`.png when TARN_E2E_SCREENSHOTS names a folder, for a
    // person to look at; without it, nothing.
    void save_screenshot(const std::string& name);
    // Saves the window at 1280x800 as `name`.png when TARN_GUIDE_SHOTS names a folder (the user
    // guide's pictures: scripts/guide-pictures), then gives it back its size; without it, nothing.
    // `show`: a CSS selector of what is scrolled to the top first.
    void save_guide_picture(const std::string& name, std::string_view show = {});

    // Another installation beside this one: its own home, bus, keychain, driver and window,
    // started the way this one was. Stop it before the test ends.
    std::unique_ptr<testing::AppSession> start_other_instance();

    std::filesystem::path app_log_file();
    // The application log's entries of one event, oldest first.
    std::vector<Json> app_log_entries(std::string_view event);

private:
    static constexpr int kGuideWidth = 1280;
    static constexpr int kGuideHeight = 800;

    void save_png(const std::filesystem::path& folder, const std::string& name);
    // Sizes the window so that the page gets `width` x `height`.
    void size_window(int width, int height);

    std::unique_ptr<testing::AppSession> session_;
};

} // namespace tarn::e2e
