#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

namespace tarn::platform::extensions {

// Set by "plugin:process|restart"; whoever runs the event loop restarts the process after it
// ends (see restart_process).
struct RestartRequest {
    std::atomic<bool> requested{false};
};

// "plugin:process|exit" {code?} and "plugin:process|restart": both end the event loop.
class ProcessPlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "process"; }
    void setup(const shell::AppHandle& app) override;
    bool handle(const shell::AppHandle& app, std::string_view command, shell::Invocation& call,
                const shell::ResolvedAccess& access) override;

private:
    std::shared_ptr<RestartRequest> restart_ = std::make_shared<RestartRequest>();
};

// Replaces this process with a new run of the same program and arguments, after releasing the
// session bus so the new run becomes the primary instance. Returns only when that fails.
Status restart_process();

} // namespace tarn::platform::extensions
