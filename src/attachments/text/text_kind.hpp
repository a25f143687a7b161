#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarn::attachments::text {

// Whether the file's name, extension or the caller's media type says it is text.
bool is_named_as_text(std::string_view display_name, const std::optional<std::string>& mime_type);

// Valid UTF-8 without a zero byte.
bool is_text_content(std::string_view bytes);

} // namespace tarn::attachments::text
