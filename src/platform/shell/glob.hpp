#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarn::platform::shell {

// `*` matches any run of characters (none, and a leading dot, included), `?` exactly one
// character; every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// Matches a list of segments (path components): a "**" segment matches any number of segments,
// none included; every other segment is a glob_match pattern for exactly one segment.
bool glob_match_segments(std::span<const std::string> pattern,
                         std::span<const std::string> segments);

} // namespace tarn::platform::shell
