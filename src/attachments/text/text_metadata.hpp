#pragma once

#include <string_view>

#include "attachments/records.hpp"

namespace tarn::attachments::text {

// Character and line counts and the preview of valid UTF-8 text.
TextAttachmentMetadata describe_text(std::string_view text);

} // namespace tarn::attachments::text
