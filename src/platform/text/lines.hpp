#pragma once

#include <string_view>
#include <vector>

namespace tarn::platform::text {

// The lines of a text: cut at each line feed, a carriage return just before it dropped with it;
// a final line feed starts no further line, and an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

} // namespace tarn::platform::text
