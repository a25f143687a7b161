/*
 * Recognises an image format by its leading bytes and names the matching media type. File names
 * and declared types play no part.
 */
#include "attachments/images/format.hpp"

namespace tarn::attachments::images {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

} // namespace

std::optional<ImageFormat> detect_format(std::string_view bytes) {
    if (bytes.starts_with(kPngSignature)) {
        return ImageFormat::png;
    }
    if (bytes.starts_with("\xff\xd8\xff")) {
        return ImageFormat::jpeg;
    }
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
        return ImageFormat::gif;
    }
    // A RIFF file has a four-byte size at offsets 4 to 7, so the "WEBP" tag sits at offset 8. The
    // length check comes first because substr throws when the offset lies past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return ImageFormat::webp;
    }
    return std::nullopt;
}

std::string_view media_type(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "image/png";
    case ImageFormat::jpeg:
        return "image/jpeg";
    case ImageFormat::gif:
        return "image/gif";
    case ImageFormat::webp:
        return "image/webp";
    }
    return "image/png";
}

} // namespace tarn::attachments::images
