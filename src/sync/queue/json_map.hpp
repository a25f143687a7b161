#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "sync/types.hpp"

namespace tarn::sync::queue {

// The JSON object in `text` as a row map. Error: "Failed to parse {label}: {detail}" with the
// parser's detail, also when the text is JSON but not an object.
Result<SyncRow> parse_json_map(std::string_view text, std::string_view label);

} // namespace tarn::sync::queue
