#pragma once

#include <optional>
#include <string_view>

namespace tarn::attachments::images {

enum class ImageFormat { png, jpeg, gif, webp };

// The format named by the file's leading bytes, tried in the order PNG, JPEG, GIF, WebP.
std::optional<ImageFormat> detect_format(std::string_view bytes);

std::string_view media_type(ImageFormat format);

} // namespace tarn::attachments::images
