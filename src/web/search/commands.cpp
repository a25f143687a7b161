/*
 * Exposes the search as two commands that share one coroutine, run_search. It reads the arguments,
 * packs them into a SearchRequest, hands the blocking search to run_blocking and writes the tool
 * result as JSON. A search that fails is still a normal answer with an unsuccessful result, while
 * bad arguments end the command before the search starts.
 */
#include "web/search/commands.hpp"

#include "commands/command_names.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "policies/network/state.hpp"
#include "web/search/backends.hpp"

namespace tarn::web::search {

namespace {

namespace asio = boost::asio;
using namespace commands::names;
using policies::network::NetworkGuardState;

// args is a reference, so the caller must keep it alive across the await; both commands do so by
// holding Args by value in their own frame.
asio::awaitable<CommandResult> run_search(const Args& args) {
    TARN_CO_TRY(guard, args.state<NetworkGuardState>("networkGuardState"));
    TARN_CO_TRY(query, args.required<std::string>("query"));
    TARN_CO_TRY(num_results, args.optional<std::uint32_t>("numResults"));
    TARN_CO_TRY(hosted_key, args.optional<std::string>("jinaApiKey"));
    TARN_CO_TRY(search_lens, args.optional<bool>("searchLensEnabled"));
    const SearchRequest request{std::move(query), num_results, std::move(hosted_key),
                                search_lens.value_or(true)};
    // References suffice here, as request and guard stay in this frame until the await returns.
    auto result = co_await args.app().runtime().run_blocking([&request, &guard] {
        return search_managed_or_jina(default_search_backends(), request, *guard);
    });
    co_return json::write(result);
}

asio::awaitable<CommandResult> web_search(Args args) {
    co_return co_await run_search(args);
}

// The agent's id and container are accepted and not used: the search runs on this machine.
asio::awaitable<CommandResult> container_search(Args args) {
    TARN_CO_TRY(runtime, args.state<containers::runtime::ContainerRuntime>("containerRuntime"));
    TARN_CO_TRY(bot_id, args.required<std::string>("botId"));
    (void)runtime;
    (void)bot_id;
    co_return co_await run_search(args);
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("tool_web_search", web_search);
    registry.add_async("container_web_search", container_search);
}

} // namespace tarn::web::search
