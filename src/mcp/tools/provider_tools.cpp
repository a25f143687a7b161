/*
 * Answers the provider tools by passing the context's providers to the model-provider functions
 * and turning their results into tool results. Listing takes no gate, while configuring holds the
 * database write gate for as long as the change runs.
 */
#include "mcp/tools/provider_tools.hpp"

#include <optional>
#include <string>

#include "mcp/tools/results.hpp"
#include "models/providers/snapshots.hpp"

namespace tarn::mcp::tools {

namespace asio = boost::asio;

asio::awaitable<Json> list_providers(const ToolContext& context, const Json&) {
    const auto providers = context.providers();
    std::optional<std::string> all;
    auto listed =
        co_await models::providers::snapshots::list_provider_snapshots(providers, std::move(all));
    if (!listed) {
        co_return err_text(listed.error());
    }
    // Starts as an array, so that no snapshots give "[]" and not null.
    Json snapshots = Json::array();
    for (auto& snapshot : *listed) {
        snapshots.push_back(std::move(snapshot));
    }
    co_return ok_json(std::move(snapshots));
}

asio::awaitable<Json> configure_provider(const ToolContext& context, const Json& arguments) {
    const auto providers = context.providers();
    // The arguments are const, so a copy is made that can be moved into the call.
    Json input = arguments;
    // Declared outside the block so that it outlives the guard.
    Result<Json> outcome;
    {
        // Released before answering, whatever the outcome.
        auto guard = co_await context.sync_runtime->acquire_db_write();
        outcome = co_await models::providers::configure_provider(providers, std::move(input));
    }
    co_return outcome ? ok_json(std::move(*outcome)) : err_text(outcome.error());
}

} // namespace tarn::mcp::tools
