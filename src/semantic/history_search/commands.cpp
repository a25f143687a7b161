/*
 * Answers the chat search and chat fetch commands. Each request is normalized first, and its
 * database work is then passed to run_blocking, where a connection is borrowed from a pool that
 * both commands share. A search in any mode but Keyword first awaits the semantic index and hands
 * those hits to the database search, which combines them with its own work in one call. Results
 * and errors both go back through to_command_result.
 */
#include "semantic/history_search/commands.hpp"

#include "commands/command_names.hpp"
#include "platform/shell/platform_paths.hpp"
#include "semantic/history_index/source_rows.hpp"
#include "semantic/history_search/connection.hpp"
#include "semantic/history_search/fetch.hpp"
#include "semantic/history_search/search.hpp"
#include "semantic/index/operations.hpp"

namespace tarn::semantic::history_search {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

using Connections = std::shared_ptr<SearchConnections>;

// The lease returns the connection to the pool when this function ends, on failure as well. Pulse
// and titles come from the same lease because what they remember belongs to that one connection.
Result<std::vector<ChatHistorySearchResult>> search(SearchConnections& connections,
                                                    const platform::shell::AppPaths& paths,
                                                    const NormalizedSearchRequest& request,
                                                    const SemanticCandidates* semantic) {
    TARN_TRY(database, platform::shell::app_database_path(paths));
    TARN_TRY(connection, connections.take(database));
    return search_chat_history_on_connection(*connection, connection.pulse(), connection.titles(),
                                             request, semantic);
}

// The chat-history semantic index's hits for the query, asked before the word branches run.
asio::awaitable<SemanticCandidates> semantic_candidates(const Args& args,
                                                        const NormalizedSearchRequest& request) {
    const index::SemanticDomain domain = index::SemanticDomain::history();
    const std::string query = request.query;
    const auto limit = static_cast<std::int64_t>(semantic_hit_limit(request));
    // Restricts the hits to chunks stored under the source type that row_to_documents writes; the
    // second, empty list adds no values of its own.
    const SemanticSearchFilters filters{{history_index::kHistorySourceType}, {}};
    co_return co_await index::search_semantic(args.app(), domain, query, limit, filters);
}

Result<ChatHistoryFetchResult> fetch(SearchConnections& connections,
                                     const platform::shell::AppPaths& paths,
                                     const NormalizedFetchRequest& request) {
    TARN_TRY(database, platform::shell::app_database_path(paths));
    TARN_TRY(connection, connections.take(database));
    return fetch_chat_history_on_connection(*connection, connection.pulse(), request);
}

asio::awaitable<CommandResult> chat_history_search(Args args, Connections connections) {
    TARN_CO_TRY(request, args.required<ChatHistorySearchRequest>("request"));
    const auto normalized = normalize_search_request(request);
    // A request that normalizes to nothing is answered with an empty list, not an error, and
    // touches neither the index nor the database.
    if (!normalized) {
        co_return Json::array();
    }
    std::optional<SemanticCandidates> semantic;
    if (normalized->mode != SearchMode::Keyword) {
        semantic = co_await semantic_candidates(args, *normalized);
    }
    const platform::shell::AppPaths& paths = args.app().paths();
    // Null tells the search that no semantic lookup was made, which differs from a lookup that
    // found nothing.
    const SemanticCandidates* found = semantic ? &*semantic : nullptr;
    // The lambda refers to locals of this coroutine. They stay alive because the coroutine is
    // suspended here until the blocking work has finished.
    auto results = co_await args.app().runtime().run_blocking(
        [&connections, &paths, &normalized, found] {
            return search(*connections, paths, *normalized, found);
        });
    co_return to_command_result(std::move(results));
}

asio::awaitable<CommandResult> chat_history_fetch(Args args, Connections connections) {
    TARN_CO_TRY(request, args.required<ChatHistoryFetchRequest>("request"));
    // Unlike in the search, a request that cannot be normalized is an error for the caller.
    TARN_CO_TRY(normalized, normalize_fetch_request(request));
    const platform::shell::AppPaths& paths = args.app().paths();
    auto window = co_await args.app().runtime().run_blocking(
        [&connections, &paths, &normalized] { return fetch(*connections, paths, normalized); });
    co_return to_command_result(std::move(window));
}

} // namespace

void add_commands(Registry& registry) {
    // Both handlers hold a share of the one pool, so it lives as long as either is registered, and
    // a connection opened by a search can serve a later fetch. Each call passes its own share into
    // the coroutine, which keeps the pool alive while the call runs.
    auto connections = std::make_shared<SearchConnections>();
    registry.add_async("chat_history_search", [connections](Args args) {
        return chat_history_search(std::move(args), connections);
    });
    registry.add_async("chat_history_fetch", [connections](Args args) {
        return chat_history_fetch(std::move(args), connections);
    });
}

} // namespace tarn::semantic::history_search
