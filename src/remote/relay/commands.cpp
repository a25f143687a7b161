#include "remote/relay/commands.hpp"

#include <array>

#include "commands/command_names.hpp"
#include "remote/relay/activity.hpp"
#include "remote/relay/control.hpp"
#include "remote/relay/outbound.hpp"
#include "remote/relay/state.hpp"

namespace tarn::remote::relay {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> relay_connect(Args args) {
    TARN_CO_TRY(state, args.state<RemoteRelayNativeState>("state"));
    TARN_CO_TRY(activity, args.state<RemoteRelayActivityState>("activity"));
    TARN_CO_TRY(input, args.required<RemoteRelayConnectInput>("input"));
    co_return connect(state, *activity, std::move(input)).to_json();
}

asio::awaitable<CommandResult> relay_wake(Args args) {
    TARN_CO_TRY(state, args.state<RemoteRelayNativeState>("state"));
    TARN_CO_TRY(reason, args.required<std::string>("reason"));
    co_return wake(state, reason).to_json();
}

asio::awaitable<CommandResult> relay_send(Args args) {
    TARN_CO_TRY(state, args.state<RemoteRelayNativeState>("state"));
    TARN_CO_TRY(message, args.required<Json>("message"));
    TARN_CO_TRY(sent, send_relay_message(*state, message));
    co_return Json(sent);
}

asio::awaitable<CommandResult> relay_disconnect(Args args) {
    TARN_CO_TRY(state, args.state<RemoteRelayNativeState>("state"));
    TARN_CO_TRY(activity, args.state<RemoteRelayActivityState>("activity"));
    disconnect_relay(*state, *activity);
    co_return Json(nullptr);
}

asio::awaitable<CommandResult> set_relay_activity_enabled(Args args) {
    TARN_CO_TRY(activity, args.state<RemoteRelayActivityState>("activity"));
    TARN_CO_TRY(enabled, args.required<bool>("enabled"));
    activity->set_enabled(enabled);
    co_return Json(nullptr);
}

struct RelayCommandEntry {
    const char* name;
    asio::awaitable<CommandResult> (*run)(Args);
};

constexpr std::array kCommands{
    RelayCommandEntry{"remote_relay_connect", relay_connect},
    RelayCommandEntry{"remote_relay_wake", relay_wake},
    RelayCommandEntry{"remote_relay_send", relay_send},
    RelayCommandEntry{"remote_relay_disconnect", relay_disconnect},
    RelayCommandEntry{"remote_set_relay_activity_enabled", set_relay_activity_enabled},
};

} // namespace

void add_commands(commands::Registry& registry) {
    for (const auto& command : kCommands) {
        registry.add_async(command.name, command.run);
    }
}

} // namespace tarn::remote::relay
