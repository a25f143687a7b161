/*
 * Reads a backend's body under a size limit and lifts the result list out of it. Neither step
 * assumes a known shape: the first answers a worded failure, the second an empty list.
 */
#include "web/search/answer.hpp"

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"

namespace tarn::web::search {

Result<Json> read_search_answer(std::string_view body, std::string_view failure) {
    auto parsed = json::parse_bounded(body, {.max_bytes = kMaxSearchAnswerBytes});
    if (parsed) {
        return std::move(*parsed);
    }
    if (parsed.error().fault == json::ParseFault::Syntax) {
        return fail(fmt::format("{}: the body is not valid JSON", failure));
    }
    return fail(fmt::format("{}: {}", failure, parsed.error().message));
}

std::vector<Json> search_results(const Json& answer) {
    if (!answer.is_object()) {
        return {};
    }
    // The mere presence of data decides: when it is not a list the outcome is empty, even with a
    // results list beside it.
    const char* key = answer.contains("data") ? "data" : "results";
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_array()) {
        return {};
    }
    return std::vector<Json>(found->begin(), found->end());
}

} // namespace tarn::web::search
