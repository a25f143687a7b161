#include "semantic/history_search/commands.hpp"

#include "commands/command_names.hpp"
#include "semantic/history_index/source_rows.hpp"
#include "semantic/history_search/connection.hpp"
#include "semantic/history_search/fetch.hpp"
#include "semantic/history_search/search.hpp"
#include "semantic/index/operations.hpp"

namespace tarn::semantic::history_search {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

Result<std::vector<ChatHistorySearchResult>> search(const platform::shell::AppPaths& paths,
                                                    const NormalizedSearchRequest& request,
                                                    const SemanticCandidates* semantic) {
    TARN_TRY(connection, open_search_connection(paths));
    return search_chat_history_on_connection(connection, request, semantic);
}

// The chat-history semantic index's hits for the query, asked before the word branches run.
asio::awaitable<SemanticCandidates> semantic_candidates(const Args& args,
                                                        const NormalizedSearchRequest& request) {
    const index::SemanticDomain domain = index::SemanticDomain::history();
    const std::string query = request.query;
    const auto limit = static_cast<std::int64_t>(semantic_hit_limit(request));
    const SemanticSearchFilters filters{{history_index::kHistorySourceType}, {}};
    co_return co_await index::search_semantic(args.app(), domain, query, limit, filters);
}

Result<ChatHistoryFetchResult> fetch(const platform::shell::AppPaths& paths,
                                     const NormalizedFetchRequest& request) {
    TARN_TRY(connection, open_search_connection(paths));
    return fetch_chat_history_on_connection(connection, request);
}

asio::awaitable<CommandResult> chat_history_search(Args args) {
    TARN_CO_TRY(request, args.required<ChatHistorySearchRequest>("request"));
    const auto normalized = normalize_search_request(request);
    if (!normalized) {
        co_return Json::array();
    }
    std::optional<SemanticCandidates> semantic;
    if (normalized->mode != SearchMode::Keyword) {
        semantic = co_await semantic_candidates(args, *normalized);
    }
    const platform::shell::AppPaths& paths = args.app().paths();
    const SemanticCandidates* found = semantic ? &*semantic : nullptr;
    auto results = co_await args.app().runtime().run_blocking(
        [&paths, &normalized, found] { return search(paths, *normalized, found); });
    co_return to_command_result(std::move(results));
}

asio::awaitable<CommandResult> chat_history_fetch(Args args) {
    TARN_CO_TRY(request, args.required<ChatHistoryFetchRequest>("request"));
    TARN_CO_TRY(normalized, normalize_fetch_request(request));
    const platform::shell::AppPaths& paths = args.app().paths();
    auto window = co_await args.app().runtime().run_blocking(
        [&paths, &normalized] { return fetch(paths, normalized); });
    co_return to_command_result(std::move(window));
}

} // namespace

void add_commands(Registry& registry) {
    registry.add_async("chat_history_search", chat_history_search);
    registry.add_async("chat_history_fetch", chat_history_fetch);
}

} // namespace tarn::semantic::history_search
