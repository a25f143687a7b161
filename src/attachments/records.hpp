/*
 * Describes a prepared attachment and how it is written as JSON. The structs hold the values and
 * the specializations below them set the keys: a field list where names change to camel case, a
 * macro where the member names serve as they are. AttachmentMetadata has its own codec because its
 * members can be missing from the output.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.hpp"

namespace tarn::attachments {

struct TextAttachmentMetadata {
    // Counts code points, not bytes: "é" as one code point adds 1 although it takes two bytes in
    // UTF-8.
    std::uint64_t character_count = 0;
    // At least 1, even for text without a line feed.
    std::uint64_t line_count = 0;
    std::string preview;
};

struct ImageAttachmentMetadata {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool animated = false;
};

// A text attachment carries only `text`, an image only `image`; an absent member is left out.
struct AttachmentMetadata {
    std::optional<TextAttachmentMetadata> text;
    std::optional<ImageAttachmentMetadata> image;
};

// What every preparation answers; the interface keeps it with the message.
struct PreparedAttachment {
    std::string id;
    std::string kind; // "text" or "image"
    std::string source;
    // The display name; the file on disk can carry a different, sanitized one.
    std::string filename;
    std::optional<std::string> mime_type;
    std::uint64_t size_bytes = 0;
    // Bytes that are not valid UTF-8 have been replaced, so that the path can be written as JSON
    // text.
    std::string storage_path;
    std::string sha256;
    AttachmentMetadata metadata;
};

} // namespace tarn::attachments

template <> struct tarn::json::RecordFields<tarn::attachments::TextAttachmentMetadata> {
    using R = tarn::attachments::TextAttachmentMetadata;
    static constexpr auto list =
        std::make_tuple(field("characterCount", &R::character_count),
                        field("lineCount", &R::line_count), field("preview", &R::preview));
};

TARN_JSON_RECORD(tarn::attachments::ImageAttachmentMetadata, width, height, animated);

template <> struct tarn::json::Codec<tarn::attachments::AttachmentMetadata> {
    static Json write(const tarn::attachments::AttachmentMetadata& metadata);
};

template <> struct tarn::json::RecordFields<tarn::attachments::PreparedAttachment> {
    using R = tarn::attachments::PreparedAttachment;
    static constexpr auto list =
        std::make_tuple(field("id", &R::id), field("kind", &R::kind), field("source", &R::source),
                        field("filename", &R::filename), field("mimeType", &R::mime_type),
                        field("sizeBytes", &R::size_bytes), field("storagePath", &R::storage_path),
                        field("sha256", &R::sha256), field("metadata", &R::metadata));
};
