/*
 * Adapts memory search and its reindex to the command registry: each handler awaits the semantic
 * call and turns its error into a command failure through command_error. Search already yields
 * JSON, which passes straight through, while the reindex counts are serialized here.
 */
#include "semantic/memory/commands.hpp"

#include "commands/command_names.hpp"
#include "semantic/memory/reindex.hpp"
#include "semantic/memory/search.hpp"

namespace tarn::semantic::memory {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> search_command(Args args) {
    TARN_CO_TRY(query, args.required<std::string>("query"));
    // Left empty when the caller gives none; the default of 20 is applied in
    // semantic_memory_search.
    TARN_CO_TRY(limit, args.optional<std::int64_t>("limit"));
    auto hits = co_await semantic_memory_search(args.app(), std::move(query), limit);
    if (!hits) {
        co_return fail(command_error(hits.error()));
    }
    co_return std::move(*hits);
}

asio::awaitable<CommandResult> reindex_command(Args args) {
    auto result = co_await reindex_semantic_memory_search(args.app());
    if (!result) {
        co_return fail(command_error(result.error()));
    }
    co_return json::write(*result);
}

} // namespace

void add_commands(Registry& registry) {
    registry.add_async("semantic_memory_search", search_command);
    registry.add_async("semantic_memory_search_reindex", reindex_command);
}

} // namespace tarn::semantic::memory
