#pragma once

#include <memory>
#include <string>

#include "command_registry.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"

namespace tarn::testing {

// An application handle without a window: paths under the caller's XDG folders, a real async
// runtime and a state registry, enough to drive the command registry.
class CommandHarness {
public:
    explicit CommandHarness(std::string identifier = "dev.tarn.tests");
    ~CommandHarness();

    const platform::shell::AppHandle& app() const { return app_; }

    struct Answer {
        bool ok = false;
        Json value;
    };
    // Calls `command` with `payload` and waits for its answer, also for asynchronous commands.
    Answer call(const command_registry::Registry& registry, const std::string& command,
                const Json& payload) const;

private:
    std::shared_ptr<platform::shell::AppCore> core_;
    platform::shell::AppHandle app_;
};

}  // namespace tarn::testing
