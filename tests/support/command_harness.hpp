#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/registry.hpp"
#include "platform/json/json.hpp"
#include "platform/shell/app.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

struct CommandAnswer {
    bool ok = false;
    Json value;  // the result, or the rejection's error value
};

// An application handle and the full command table without a window or GTK loop: real paths,
// a small async runtime and a state registry. Commands are invoked as the page would.
class CommandHarness {
public:
    using Reply = CommandAnswer;

    // Data and config folders in a fresh temporary home (XDG_DATA_HOME and XDG_CONFIG_HOME
    // point there while the harness lives).
    CommandHarness();
    // Folders resolved from the environment as it is, under `identifier`.
    explicit CommandHarness(std::string identifier);
    ~CommandHarness();

    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    const platform::shell::AppHandle& app() const { return app_; }
    std::filesystem::path data_dir() const;
    std::filesystem::path config_dir() const;

    // Sends one call and waits for its answer.
    CommandAnswer call(const std::string& command, const Json& arguments = Json::object()) const;
    CommandAnswer call(const command_registry::Registry& registry, const std::string& command,
                       Json arguments = Json::object()) const;

private:
    std::optional<TempDir> home_;
    std::optional<ScopedEnv> folders_;
    platform::shell::AppHandle app_;
    command_registry::Registry registry_;
};

}  // namespace tarn::testing
