/*
 * Registers the chat history commands: one starts a reindex that reports progress events, the
 * other opens a search connection and reports how far the index lags behind the stored history.
 */
#include "semantic/history_index/commands.hpp"

#include "commands/command_names.hpp"
#include "semantic/history_index/freshness.hpp"
#include "semantic/history_index/reindex.hpp"
#include "semantic/history_search/connection.hpp"

namespace tarn::semantic::history_index {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> reindex_command(Args args) {
    co_return co_await chat_history_reindex(args.app(), progress_events(args.app()));
}

asio::awaitable<CommandResult> freshness_command(Args args) {
    // The connection is a local of this coroutine, so it stays open across the await that borrows
    // it by reference.
    auto connection = history_search::open_search_connection(args.app().paths());
    if (!connection) {
        co_return fail(std::move(connection.error()));
    }
    auto report = co_await history_freshness_from_connection(args.app(), *connection);
    if (!report) {
        // Passes on the message alone; the semantic error code is dropped.
        co_return fail(std::move(report.error().message));
    }
    co_return write_freshness(*report);
}

} // namespace

void add_commands(Registry& registry) {
    registry.add_async("chat_history_reindex", reindex_command);
    registry.add_async("semantic_history_search_freshness", freshness_command);
}

} // namespace tarn::semantic::history_index
