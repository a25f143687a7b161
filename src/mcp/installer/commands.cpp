/*
 * Binds the installer's two operations to the command registry. Each handler reads its required
 * input record from the arguments, returns early if that fails, then runs the operation and turns
 * its outcome into a command result.
 */
#include "mcp/installer/commands.hpp"

#include "commands/command_names.hpp"
#include "mcp/installer/install.hpp"

namespace tarn::mcp::installer {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> tool_install_mcp_server_from_github(Args args) {
    TARN_CO_TRY(input, args.required<InstallMcpServerInput>("input"));
    TARN_CO_TRY(result,
                co_await install_mcp_server_from_github(args.app().runtime(), std::move(input)));
    co_return json::write(result);
}

asio::awaitable<CommandResult> tool_uninstall_mcp_server(Args args) {
    TARN_CO_TRY(input, args.required<UninstallMcpServerInput>("input"));
    // Nothing is awaited here: the uninstall runs to its end on the thread that runs this
    // coroutine.
    co_return to_command_result(uninstall_mcp_server(input));
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("tool_install_mcp_server_from_github", tool_install_mcp_server_from_github);
    registry.add_async("tool_uninstall_mcp_server", tool_uninstall_mcp_server);
}

} // namespace tarn::mcp::installer
