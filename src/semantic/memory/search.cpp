/*
 * Searches the memory domain of the vector index, limited to "memory_pack" items, and reduces each
 * hit to its pack id, score and distance.
 */
#include "semantic/memory/search.hpp"

namespace tarn::semantic::memory {

index::SemanticTask<Json> semantic_memory_search(const index::AppHandle& app, std::string query,
                                                 std::optional<std::int64_t> limit) {
    SemanticSearchFilters filters{{"memory_pack"}, {}};
    auto hits =
        co_await index::search_semantic(app, index::SemanticDomain::memory(), std::move(query),
                                        limit.value_or(20), std::move(filters));
    if (!hits) {
        co_return std::unexpected(std::move(hits.error()));
    }
    // Starting from an array makes an empty result [] rather than null. Hits are not merged by
    // pack here.
    Json answer = Json::array();
    for (const SemanticSearchHit& hit : *hits) {
        answer.push_back({{"packId", hit.source_id},
                          {"score", float_json(hit.score)},
                          {"distance", float_json(hit.distance)}});
    }
    co_return answer;
}

} // namespace tarn::semantic::memory
