#pragma once

#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::json {

// Parses one JSON value that may be surrounded by white space only. A key given twice in one
// object is an error ("duplicate field `key`"), as is any syntax error (the parser's message).
Result<Json> parse_strict(std::string_view text);

} // namespace tarn::json
