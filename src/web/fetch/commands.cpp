/*
 * Registers the two web fetch commands and adapts them to the command layer: each takes its state
 * and strings from Args, runs the blocking fetch through the runtime and converts the answer.
 * Arguments are fetched before the blocking work starts, so a missing one ends the command without
 * any request.
 */
#include "web/fetch/commands.hpp"

#include "commands/command_names.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "policies/network/state.hpp"
#include "web/fetch/container_fetch.hpp"
#include "web/fetch/host_fetch.hpp"

namespace tarn::web::fetch {

namespace {

namespace asio = boost::asio;
using namespace commands::names;
using policies::network::NetworkGuardState;

asio::awaitable<CommandResult> web_fetch(Args args) {
    TARN_CO_TRY(guard, args.state<NetworkGuardState>("networkGuardState"));
    TARN_CO_TRY(url, args.required<std::string>("url"));
    // Capturing locals by reference holds because the coroutine frame stays alive, suspended here,
    // until the result is back.
    auto result = co_await args.app().runtime().run_blocking(
        [&url, &guard] { return tool_web_fetch(url, *guard); });
    // This fetch returns a Result, as building its client can fail; page failures arrive inside
    // the WebFetchResult instead.
    co_return to_command_result(std::move(result));
}

asio::awaitable<CommandResult> container_fetch(Args args) {
    TARN_CO_TRY(runtime, args.state<containers::runtime::ContainerRuntime>("containerRuntime"));
    TARN_CO_TRY(guard, args.state<NetworkGuardState>("networkGuardState"));
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    TARN_CO_TRY(url, args.required<std::string>("url"));
    auto result = co_await args.app().runtime().run_blocking([&runtime, &bot_id, &url, &guard] {
        return container_web_fetch(*runtime, bot_id, url, *guard);
    });
    // No error branch is needed: container_web_fetch reports its failures within the record.
    co_return json::write(result);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("tool_web_fetch", web_fetch);
    registry.add_async("container_web_fetch", container_fetch);
}

} // namespace tarn::web::fetch
