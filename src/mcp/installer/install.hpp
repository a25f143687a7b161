#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/client/config.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

// MCP servers installed from GitHub repositories into the managed folder
// ~/.vesktarn/mcp_servers, one folder per install, and their removal.
namespace tarn::mcp::installer {

struct InstallMcpServerInput {
    std::string repo;
    std::optional<std::string> name;
    std::optional<std::string> server_path;
    std::optional<std::string> command;
    std::optional<std::vector<std::string>> args;
    std::optional<std::map<std::string, std::string>> env;
    std::optional<std::string> token;
    std::optional<bool> auto_connect;
    std::optional<bool> save_to_settings;
    std::optional<bool> overwrite;
    // True lets the repository's own install and build scripts run; the user agreed to that.
    std::optional<bool> run_install_scripts;
};

struct InstallMcpServerResult {
    bool success = true;
    std::string output;
    std::optional<client::McpServerConfig> server;
    std::optional<std::string> install_path;
};

struct UninstallMcpServerInput {
    std::optional<std::string> install_path;
};

struct UninstallMcpServerResult {
    bool success = true;
    std::string output;
    std::optional<std::string> removed_path;
};

// ".vesktarn/mcp_servers" in the home folder; creates nothing.
Result<std::filesystem::path> resolve_mcp_root();

// The top-level install folder that holds `install_path`, which must lie strictly inside the
// root once both are resolved.
Result<std::filesystem::path>
validate_managed_mcp_install_path(const std::filesystem::path& install_path,
                                  const std::filesystem::path& root);

// Downloads, locates, copies and provisions in a staging folder, then moves it into place; a
// failure leaves an earlier install as it was. Every program of the provisioning runs confined
// as an agent's host shell is, with the staging folder as its one writable root. Answers a stdio
// configuration that names its secret environment values only.
boost::asio::awaitable<Result<InstallMcpServerResult>>
install_mcp_server_from_github(platform::runtime::Runtime& runtime, InstallMcpServerInput input);

Result<UninstallMcpServerResult> uninstall_mcp_server(const UninstallMcpServerInput& input);

} // namespace tarn::mcp::installer

TARN_JSON_RECORD(tarn::mcp::installer::InstallMcpServerInput, repo, name, server_path, command,
                 args, env, token, auto_connect, save_to_settings, overwrite, run_install_scripts);
TARN_JSON_RECORD(tarn::mcp::installer::InstallMcpServerResult, success, output, server,
                 install_path);
TARN_JSON_RECORD(tarn::mcp::installer::UninstallMcpServerInput, install_path);
TARN_JSON_RECORD(tarn::mcp::installer::UninstallMcpServerResult, success, output, removed_path);
