#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/installer/discovery.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "shell_sessions/host_confinement.hpp"

// Installing an MCP server package's dependencies with its own tools (npm, yarn, pnpm or bun;
// python3 -m venv and pip) and finding the program that starts it.
namespace tarn::mcp::installer {

struct RunSpecification {
    std::string command;
    std::vector<std::string> args;
};

// Whether the repository's own code may run during the install: package lifecycle scripts, the
// package's build script, a Python build backend. Withheld, dependencies come without their
// scripts and a Python package is run from its source folder.
enum class RepositoryScripts { Withheld, Allowed };

// What every program of one install runs under.
struct ProvisionContext {
    platform::runtime::Runtime& runtime;
    RepositoryScripts scripts = RepositoryScripts::Withheld;
    // The rules each program starts under; none where programs cannot be confined.
    const shell_sessions::HostProgramConfinement* confinement = nullptr;
};

// Runs a host program in `directory`; answers its trimmed output, standard output first.
boost::asio::awaitable<Result<std::string>> run_command(const ProvisionContext& context,
                                                        std::string program,
                                                        std::vector<std::string> arguments,
                                                        std::filesystem::path directory);

// Whether "{program} --version" runs and succeeds.
boost::asio::awaitable<bool> command_exists(const ProvisionContext& context, std::string program);

// Provisions the package in its working copy (`package_dir` below `repository`) and answers how
// to start it from `final_package_dir`, where the copy is moved afterwards.
boost::asio::awaitable<Result<RunSpecification>>
provision_mcp_server_install(const ProvisionContext& context, LocatedMcpServer located,
                             std::filesystem::path package_dir, std::filesystem::path repository,
                             std::filesystem::path final_package_dir);

} // namespace tarn::mcp::installer
