#include "policies/network/commands.hpp"

#include "commands/command_names.hpp"
#include "policies/network/state.hpp"

namespace tarn::policies::network {

using namespace commands::names;

void add_commands(commands::Registry& registry) {
    registry.add_async(
        "refresh_network_guard_bundle", [](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(state, args.state<NetworkGuardState>("state"));
            auto& runtime = args.app().runtime();
            auto refreshed = co_await runtime.run_blocking([&] { return state->refresh_bundle(); });
            TARN_CO_TRY(result, std::move(refreshed));
            auto applied =
                co_await runtime.run_blocking([&] { return state->refresh_proxy_rules(); });
            TARN_CO_CHECK(std::move(applied));
            co_return json::write(result);
        });
    registry.add_async("get_network_guard_config",
                       [](Args args) -> boost::asio::awaitable<CommandResult> {
                           TARN_CO_TRY(state, args.state<NetworkGuardState>("state"));
                           co_return json::write(state->config());
                       });
    registry.add_async(
        "set_network_guard_config", [](Args args) -> boost::asio::awaitable<CommandResult> {
            TARN_CO_TRY(state, args.state<NetworkGuardState>("state"));
            TARN_CO_TRY(config, args.required<NetworkGuardConfig>("config"));
            auto& runtime = args.app().runtime();
            auto replaced = co_await runtime.run_blocking(
                [&] { return state->replace_config(std::move(config)); });
            TARN_CO_TRY(applied, std::move(replaced));
            auto refreshed =
                co_await runtime.run_blocking([&] { return state->refresh_proxy_rules(); });
            TARN_CO_CHECK(std::move(refreshed));
            co_return json::write(applied);
        });
}

} // namespace tarn::policies::network
