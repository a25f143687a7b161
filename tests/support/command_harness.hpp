#pragma once

#include <memory>
#include <string>

#include "command_registry.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"

namespace tarn::testing {

struct CommandAnswer {
    bool ok = false;
    // The resolved value, or the rejection value.
    Json value;
};

// An application core without a window or GTK loop: real paths, a small async runtime and a
// state registry, enough to drive command handlers through the registry.
class CommandHarness {
public:
    explicit CommandHarness(std::string identifier = "org.vesktarn.test");
    ~CommandHarness();

    const platform::shell::AppHandle& app() const { return app_; }

    // Runs the command as the bridge would and waits for its answer.
    CommandAnswer call(const command_registry::Registry& registry, const std::string& command,
                       Json payload = Json::object()) const;

private:
    platform::shell::AppHandle app_;
};

}  // namespace tarn::testing
