/*
 * Loads an image from a storage path or a workspace and returns it as Base64 with its type and
 * sides. Both readers cap the read at kReadBytes and pass the bytes to read_image_bytes, which
 * validates them again and then either encodes them as they are or decodes, shrinks and re-encodes
 * them.
 */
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
#include "workspace/files/workspace_file.hpp"

namespace tarn::attachments::images {

namespace {

constexpr std::string_view kNoLongerAvailable = "Image is no longer available.";

// One byte over the limit is enough for the check to refuse a larger file.
constexpr std::size_t kReadBytes = kMaxImageBytes + 1;

} // namespace

Result<StoredImageRead> read_image_bytes(std::string bytes, std::uint32_t bound) {
    // No file name is known here; the fixed one satisfies the check for a blank name.
    TARN_TRY(image, validate_image_attachment("image", bytes));
    // Both sides must fit: 600 by 400 with a bound of 512 is too wide and goes on to be scaled.
    if (image.width <= bound && image.height <= bound) {
        return StoredImageRead{std::string(media_type(image.format)),
                               platform::encoding::encode_base64(bytes), image.width, image.height};
    }
    auto decoded = decode_image(image.format, bytes);
    // The decoder's own text is dropped for a fixed message.
    if (!decoded) {
        return fail(std::string(kNoLongerAvailable));
    }
    // With a bound of 512, 600 by 400 becomes 512 by 341.
    const DecodedImage scaled =
        resize_triangle(*decoded, fit_within({image.width, image.height}, bound));
    auto png = encode_png(scaled);
    if (!png) {
        return fail(std::string(kNoLongerAvailable));
    }
    // The type is now PNG whatever the input was, and the sides are those after scaling.
    return StoredImageRead{"image/png", platform::encoding::encode_base64(*png), scaled.size.width,
                           scaled.size.height};
}

Result<StoredImageRead> read_stored_image(std::string_view storage_path, std::uint32_t bound) {
    auto bytes =
        platform::fs::read_file(std::filesystem::path(std::string(storage_path)), kReadBytes);
    if (!bytes) {
        return fail(fmt::format("Image is no longer available: {}", bytes.error()));
    }
    return read_image_bytes(std::move(*bytes), bound);
}

Result<StoredImageRead> read_workspace_image(const std::string& path,
                                             const std::string& workspace_root,
                                             const policies::mount::MountAllowlist& allowlist,
                                             std::uint32_t bound) {
    TARN_TRY(file, workspace::files::locate_in_workspace(path, workspace_root, allowlist, true,
                                                         policies::mount::PathKind::File,
                                                         policies::mount::Reach::Read));
    // Reads through the located file rather than resolving the path a second time.
    auto bytes = workspace::files::read_beneath(file, kReadBytes);
    if (!bytes) {
        return fail(fmt::format("Could not read image: {}", bytes.error()));
    }
    return read_image_bytes(std::move(*bytes), bound);
}

} // namespace tarn::attachments::images
