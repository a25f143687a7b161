/*
 * Holds the limits, shared messages and result type of the image check, which runs both when an
 * image is attached and when it is read back.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "attachments/images/format.hpp"
#include "platform/result.hpp"

namespace tarn::attachments::images {

// 20,971,520 bytes, inclusive; the readers fetch one byte more to notice an excess.
inline constexpr std::size_t kMaxImageBytes = 20 * 1024 * 1024;
inline constexpr std::uint32_t kMaxImageSide = 8192;

inline constexpr std::string_view kChooseImage = "Choose an image.";
inline constexpr std::string_view kImageNotSupported = "This image type is not supported.";

// Filled only after all checks pass, so both sides are then 1 to kMaxImageSide.
struct ValidatedImage {
    ImageFormat format = ImageFormat::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Checks name, size, format, animation and sides, reading headers only (GIF frames apart).
Result<ValidatedImage> validate_image_attachment(std::string_view display_name,
                                                 std::string_view bytes);

} // namespace tarn::attachments::images
