#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

// Control of the outside computer-use driver. This build supports no platform for it: every
// command answers the status of an unsupported platform, and only stopping and uninstalling
// touch anything.
namespace tarn::computer_use {

// The MCP server id the driver runs under.
inline constexpr const char* kComputerUseServerId = "vesk-computer-use";

struct ComputerUseStatus {
    bool supported = false;
    std::string platform;
    bool installed = false;
    bool managed = true;
    std::optional<std::string> install_path;
    std::optional<std::string> binary_path;
    std::optional<std::string> app_path;
    std::optional<std::string> daemon_socket_path;
    std::optional<std::string> version;
    std::string status_message;
};

// The fixed record of this build.
ComputerUseStatus resolve_status();
// All ten keys in camelCase, in declared order.
Json write_status(const ComputerUseStatus& status);

// "computer-use" in the application data folder, else in the config folder; creates nothing.
Result<std::filesystem::path> computer_use_root(const platform::shell::AppPaths& paths);

// Stops the daemon of an installed driver; with none installed (always, on this build) it does
// nothing once the folder resolves.
Status stop_daemon_for_app(const platform::shell::AppPaths& paths);

// Stops the daemon, then removes the driver folder with everything in it.
Status uninstall_driver(const platform::shell::AppPaths& paths);

} // namespace tarn::computer_use
