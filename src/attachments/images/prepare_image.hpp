#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "attachments/records.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

namespace tarn::attachments::images {

inline constexpr std::string_view kImageReadFailure = "Could not read image: {}";

// Checks an image and stores the caller's bytes unchanged. The caller's media type is not
// consulted: the record carries the detected format's.
Result<PreparedAttachment> prepare_image_attachment(const platform::shell::AppPaths& paths,
                                                    std::string_view name,
                                                    std::optional<std::string> mime_type,
                                                    const std::optional<std::string>& source,
                                                    std::string bytes);

} // namespace tarn::attachments::images
