#include "attachments/images/read_image.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "attachments/images/decoders.hpp"
#include "attachments/images/png_codec.hpp"
#include "attachments/images/resize.hpp"
#include "attachments/images/validate.hpp"
#include "platform/encoding/base64.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/try.hpp"

namespace tarn::attachments::images {

namespace {

constexpr std::string_view kNoLongerAvailable = "Image is no longer available.";

Result<StoredImageRead> read_file_with(std::string_view path, std::uint32_t bound,
                                       std::string_view read_failure) {
    // One byte over the limit is enough for the check to refuse a larger file.
    auto bytes =
        platform::fs::read_file(std::filesystem::path(std::string(path)), kMaxImageBytes + 1);
    if (!bytes) {
        return fail(fmt::format(fmt::runtime(read_failure), bytes.error()));
    }
    return read_image_bytes(std::move(*bytes), bound);
}

} // namespace

Result<StoredImageRead> read_image_bytes(std::string bytes, std::uint32_t bound) {
    TARN_TRY(image, validate_image_attachment("image", bytes));
    if (image.width <= bound && image.height <= bound) {
        return StoredImageRead{std::string(media_type(image.format)),
                               platform::encoding::encode_base64(bytes), image.width, image.height};
    }
    auto decoded = decode_image(image.format, bytes);
    if (!decoded) {
        return fail(std::string(kNoLongerAvailable));
    }
    const DecodedImage scaled =
        resize_triangle(*decoded, fit_within({image.width, image.height}, bound));
    auto png = encode_png(scaled);
    if (!png) {
        return fail(std::string(kNoLongerAvailable));
    }
    return StoredImageRead{"image/png", platform::encoding::encode_base64(*png), scaled.size.width,
                           scaled.size.height};
}

Result<StoredImageRead> read_stored_image(std::string_view storage_path, std::uint32_t bound) {
    return read_file_with(storage_path, bound, "Image is no longer available: {}");
}

Result<StoredImageRead> read_image_file(std::string_view path, std::uint32_t bound) {
    return read_file_with(path, bound, "Could not read image: {}");
}

} // namespace tarn::attachments::images
