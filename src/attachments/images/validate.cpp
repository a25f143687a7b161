/*
 * Decides whether bytes are an acceptable still image and returns its format and sides. The tests
 * of name and length need no parsing and come first; the detected format then selects how
 * animation and sides are read. Reading and preparing images both rely on this gate.
 */
#include "attachments/images/validate.hpp"

#include "attachments/images/decoders.hpp"
#include "attachments/images/gif_codec.hpp"
#include "attachments/images/webp_codec.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::attachments::images {

namespace {

constexpr std::string_view kAnimated = "Animated images are not supported.";
constexpr std::string_view kTooLarge = "This image is too large.";

// Only WebP and GIF are examined; other formats pass.
Status check_still(ImageFormat format, std::string_view bytes) {
    if (format == ImageFormat::webp && has_webp_animation_flag(bytes)) {
        return fail(std::string(kAnimated));
    }
    if (format == ImageFormat::gif) {
        // One frame or several is all that matters, hence the 2.
        auto frames = count_gif_frames(bytes, 2);
        if (!frames) {
            return fail(std::string(kImageNotSupported));
        }
        if (*frames > 1) {
            return fail(std::string(kAnimated));
        }
    }
    return {};
}

} // namespace

Result<ValidatedImage> validate_image_attachment(std::string_view display_name,
                                                 std::string_view bytes) {
    if (platform::text::trim_unicode_whitespace(display_name).empty()) {
        return fail(std::string(kChooseImage));
    }
    if (bytes.empty()) {
        return fail(std::string("This image is empty."));
    }
    if (bytes.size() > kMaxImageBytes) {
        return fail(std::string(kTooLarge));
    }
    const auto format = detect_format(bytes);
    if (!format) {
        return fail(std::string(kImageNotSupported));
    }
    TARN_CHECK(check_still(*format, bytes));
    const auto size = read_image_size(*format, bytes);
    // An unreadable header and a zero side get the same answer; scaling later divides by both
    // sides.
    if (!size || size->width == 0 || size->height == 0) {
        return fail(std::string(kImageNotSupported));
    }
    // A side of exactly 8192 still passes.
    if (size->width > kMaxImageSide || size->height > kMaxImageSide) {
        return fail(std::string(kTooLarge));
    }
    return ValidatedImage{*format, size->width, size->height};
}

} // namespace tarn::attachments::images
