#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::json {

// Reads a unit variant: its name as a string, or an object whose one key is the name and whose
// value is null. Answers the index of the name in `names`; another name fails with "unknown
// variant `{name}`, expected `a`, `b` or `c`".
Result<std::size_t> read_variant(const Json& value, std::span<const std::string_view> names,
                                 std::string_view enum_name);

} // namespace tarn::json
