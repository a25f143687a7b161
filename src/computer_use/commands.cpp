#include "computer_use/commands.hpp"

#include "commands/command_names.hpp"
#include "computer_use/status.hpp"

namespace tarn::computer_use {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

// Install and start have nothing to do where the driver is unsupported.
asio::awaitable<CommandResult> answer_status(Args) {
    co_return write_status(resolve_status());
}

asio::awaitable<CommandResult> computer_use_stop_daemon(Args args) {
    TARN_CO_CHECK(stop_daemon_for_app(args.app().paths()));
    co_return write_status(resolve_status());
}

asio::awaitable<CommandResult> computer_use_uninstall(Args args) {
    TARN_CO_CHECK(uninstall_driver(args.app().paths()));
    co_return write_status(resolve_status());
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("computer_use_status", answer_status);
    registry.add_async("computer_use_install_or_update", answer_status);
    registry.add_async("computer_use_start_daemon", answer_status);
    registry.add_async("computer_use_stop_daemon", computer_use_stop_daemon);
    registry.add_async("computer_use_uninstall", computer_use_uninstall);
}

} // namespace tarn::computer_use
