#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::json {

// JSON text with each `\u` escape of a lone surrogate (a high one not followed by an escaped low
// one, a low one without an escaped high one before it) replaced by `\ufffd`, as a UTF-16 decoder
// replaces it; nothing when the text has none. A string cut in the middle of a surrogate pair
// thus reads with U+FFFD in place of the half.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text);

} // namespace tarn::json
