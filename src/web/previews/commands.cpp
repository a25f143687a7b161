/*
 * Registers one asynchronous command that answers its list of search sources with gaps filled from
 * their pages. The fetching blocks, so it goes through run_blocking instead of running in the
 * coroutine itself.
 */
#include "web/previews/commands.hpp"

#include "commands/command_names.hpp"
#include "policies/network/state.hpp"
#include "web/previews/enrichment.hpp"

namespace tarn::web::previews {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> enrich_sources(Args args) {
    TARN_CO_TRY(guard, args.state<policies::network::NetworkGuardState>("networkGuardState"));
    TARN_CO_TRY(sources, args.required<std::vector<Json>>("sources"));
    Json entries(std::move(sources));
    // The lambda may hold references because entries and guard stay in this coroutine's frame
    // until the awaited call ends.
    auto enriched = co_await args.app().runtime().run_blocking(
        [&entries, &guard] { return enrich_web_search_results(std::move(entries), guard); });
    co_return enriched;
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("tool_enrich_search_lens_sources", enrich_sources);
}

} // namespace tarn::web::previews
