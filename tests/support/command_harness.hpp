#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "command_registry.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"
#include "support/temp_dir.hpp"

namespace tarn::testing {

// The application's handle and full command table without a window: its data and config
// folders live in a fresh temporary home (XDG_DATA_HOME and XDG_CONFIG_HOME point there while
// the harness lives). Commands are invoked as the page would, and answered on the runtime.
class CommandHarness {
public:
    CommandHarness();
    ~CommandHarness();

    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    const platform::shell::AppHandle& app() const { return app_; }
    std::filesystem::path data_dir() const;
    std::filesystem::path config_dir() const;

    struct Reply {
        bool ok = false;
        Json value; // the result, or the rejection's error value
    };

    // Sends one call with a JSON argument object and waits for its answer.
    Reply call(const std::string& command, const Json& arguments) const;

private:
    TempDir home_{"tarn-harness"};
    std::optional<std::string> saved_data_home_;
    std::optional<std::string> saved_config_home_;
    platform::shell::AppHandle app_;
    command_registry::Registry registry_;
};

} // namespace tarn::testing
