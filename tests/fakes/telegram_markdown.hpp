#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::testing {

// What the Bot API says of a text sent with parse_mode "Markdown" whose entities it cannot
// read: "Can't find end of the entity starting at byte offset N" for a '*', '_', '`', "```" or
// '[' that is never closed (a link's "(" as well), none for a text it takes. A backslash before
// one of those characters outside an entity makes it plain.
std::optional<std::string> markdown_entity_error(std::string_view text);

} // namespace tarn::testing
