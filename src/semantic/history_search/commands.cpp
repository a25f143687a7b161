#include "semantic/history_search/commands.hpp"

#include "commands/command_names.hpp"
#include "semantic/history_search/connection.hpp"
#include "semantic/history_search/fetch.hpp"
#include "semantic/history_search/search.hpp"

namespace tarn::semantic::history_search {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

Result<std::vector<ChatHistorySearchResult>> search(const platform::shell::AppPaths& paths,
                                                    const NormalizedSearchRequest& request) {
    TARN_TRY(connection, open_search_connection(paths));
    return search_chat_history_on_connection(connection, request, SemanticHistoryLookup{});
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
    const platform::shell::AppPaths& paths = args.app().paths();
    auto results = co_await args.app().runtime().run_blocking(
        [&paths, &normalized] { return search(paths, *normalized); });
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
