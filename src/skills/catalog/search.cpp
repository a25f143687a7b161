#include "skills/catalog/search.hpp"
#include "platform/try.hpp"

#include <algorithm>

#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"
#include "product/endpoints.hpp"
#include "skills/catalog/provider_keys.hpp"
#include "skills/catalog/remote.hpp"
#include "skills/catalog/search_results.hpp"
#include "skills/catalog/store.hpp"

namespace tarn::skills::catalog {

namespace asio = boost::asio;

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::skills_hub";

std::optional<std::uint64_t> non_negative(const Json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto found = body.find(key);
    if (found == body.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    if (found->is_number_unsigned()) {
        return found->get<std::uint64_t>();
    }
    const auto value = found->get<std::int64_t>();
    return value < 0 ? std::nullopt : std::optional<std::uint64_t>(value);
}

} // namespace

asio::awaitable<Result<CatalogSearchResult>> search_catalog(CatalogContext context,
                                                            CatalogSearchInput input) {
    std::string query(platform::text::trim_unicode_whitespace(input.query));
    if (query.empty()) {
        co_return CatalogSearchResult{"", std::string(kPublicProvider), 0, std::nullopt, {}};
    }
    const std::uint32_t limit = std::clamp<std::uint32_t>(input.limit.value_or(24), 1, 50);
    auto key = co_await context.runtime.run_blocking([] { return load_api_key(kKeyedProvider); });
    std::optional<Result<DirectorySearch>> found;
    if (key && *key) {
        std::string keyed_query = query;
        std::optional<std::string> api_key = **key;
        found = co_await search_directory(context.runtime, std::move(keyed_query), limit,
                                          std::move(api_key));
        if (!*found) {
            TARN_LOG_DEBUG(kLogTarget,
                           "[skills-hub] {} API search failed; falling back to public search: {}",
                           product::kSkillsDirectoryName, found->error());
            found.reset();
        }
    }
    if (!found) {
        std::string public_query = query;
        std::optional<std::string> no_key;
        found = co_await search_directory(context.runtime, std::move(public_query), limit,
                                          std::move(no_key));
    }
    TARN_CO_TRY(search, std::move(*found));
    if (!search.entries.empty()) {
        TARN_CO_TRY(db, open_skills_db(context.paths));
        TARN_CO_CHECK(cache_catalog_entries(db, search.entries, iso_now()));
    }
    const auto count = non_negative(search.body, "count").value_or(search.entries.size());
    co_return CatalogSearchResult{std::move(query), search.provider, count,
                                  non_negative(search.body, "duration_ms"),
                                  std::move(search.entries)};
}

} // namespace tarn::skills::catalog
