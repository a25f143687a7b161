#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "private_desktop.hpp"
#include "process.hpp"
#include "webdriver.hpp"

namespace tarn::testing {

struct AppSessionOptions {
    std::filesystem::path binary;
    std::vector<std::string> args{"--automation"};
    // A page expression that holds once the program's page is ready for the test.
    std::string ready_expression = "document.readyState === 'complete'";
    FolderLayout folders = FolderLayout::Apart;
};

// One run of a program driven by WebKitWebDriver on a private desktop: its own display, bus,
// folders, driver and program. Everything it started is ended by pid when it stops. One at a time per
// test process: the test process adopts the orphans of its children to end them too.
class AppSession {
public:
    static Result<std::unique_ptr<AppSession>> start(AppSessionOptions options);

    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;
    ~AppSession();

    WebDriver& driver() { return *driver_; }
    const PrivateDesktop& desktop() const { return *desktop_; }
    const Environment& environment() const { return desktop_->environment(); }

    // The program the driver started.
    pid_t app_pid() const { return app_pid_; }
    // Every live process the test process has started: bus, driver, program and their helpers.
    std::vector<pid_t> processes() const;

    // When the session was asked for, and how long the driver took to create it.
    std::chrono::system_clock::time_point session_requested_at() const { return requested_at_; }
    std::chrono::milliseconds session_creation_time() const { return creation_time_; }

    Result<ScriptOutcome> run(std::string_view body, const Json& args = Json::array());
    // `window.__TARN_IPC__.invoke(command, args)` in the page.
    Result<ScriptOutcome> invoke(std::string_view command, const Json& args = Json::object());
    // Polls a page expression from outside the page until it is truthy.
    Status wait_until(std::string_view expression, std::chrono::milliseconds timeout);

    // Ends the program and starts it again through a new driver session, on the same desktop:
    // same home, folders, bus and keychain. `while_stopped` runs in between.
    Status relaunch(const AppSessionOptions& options,
                    const std::function<void()>& while_stopped = {});

    // Ends the session, then the program, the driver, the bus and anything they left; idempotent.
    void stop();

    // The last few KiB the driver and the program wrote (the program's errors go there too),
    // then the end of the interface's records in the app log.
    std::string program_output() const;
    // The end of the interface's records in the app log, debug ones left out.
    std::string interface_log() const;

private:
    AppSession() = default;
    Status launch(const AppSessionOptions& options);
    // Starts the driver; false when it exited before it answered.
    Result<bool> start_driver();
    Status open_app(const AppSessionOptions& options);
    void close_app();
    std::string driver_log_tail() const;

    std::unique_ptr<PrivateDesktop> desktop_;
    std::optional<ChildProcess> driver_process_;
    std::unique_ptr<WebDriver> driver_;
    pid_t app_pid_ = -1;
    std::chrono::system_clock::time_point requested_at_;
    std::chrono::milliseconds creation_time_{0};
};

} // namespace tarn::testing
