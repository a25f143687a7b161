/*
 * Connects the provider commands to the command registry. Both handlers build a provider context
 * from the app and pass the work on; listing takes no lock, while configuring holds the database
 * write gate.
 */
#include "models/providers/commands.hpp"

#include "commands/command_names.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "models/providers/provider_management.hpp"
#include "models/providers/snapshots.hpp"

namespace tarn::models::providers {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> app_list_providers(Args args) {
    const auto context = provider_context(args.app());
    std::optional<std::string> all;
    TARN_CO_TRY(listed, co_await snapshots::list_provider_snapshots(context, std::move(all)));
    Json answer = Json::array();
    for (auto& snapshot : listed) {
        answer.push_back(std::move(snapshot));
    }
    co_return answer;
}

asio::awaitable<CommandResult> app_configure_provider(Args args) {
    // Input and state are fetched before the gate is requested, so a call without input fails
    // without waiting for other writers.
    TARN_CO_TRY(input, args.required<Json>("input"));
    TARN_CO_TRY(sync_runtime, args.state<database::write_gate::SyncRuntimeState>("syncRuntime"));
    const auto context = provider_context(args.app());
    // Declared outside the block so that the answer outlives the guard, which is held for the
    // whole of configure_provider, including its suspensions.
    Result<Json> outcome;
    {
        // Released before answering, whatever the outcome.
        auto guard = co_await sync_runtime->acquire_db_write();
        outcome = co_await configure_provider(context, std::move(input));
    }
    co_return outcome;
}

} // namespace

void add_commands(commands::Registry& registry) {
    registry.add_async("app_list_providers", app_list_providers);
    registry.add_async("app_configure_provider", app_configure_provider);
}

} // namespace tarn::models::providers
