#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

// What a search backend answers: its body read as JSON, and the results it lists.
namespace tarn::web::search {

// Longer answers are refused.
inline constexpr std::size_t kMaxSearchAnswerBytes = 4 * 1024 * 1024;

// The body as JSON; else "{failure}: {why}", where text that is not JSON is "the body is not
// valid JSON" and text too deep or too long says so.
Result<Json> read_search_answer(std::string_view body, std::string_view failure);

// The list under "data", or under "results" when there is no "data"; empty for any other shape.
std::vector<Json> search_results(const Json& answer);

} // namespace tarn::web::search
