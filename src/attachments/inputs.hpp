/*
 * Defines the argument records for preparing attachments and reading workspace images, each paired
 * with a RecordFields specialisation that ties its members to JSON names. The three preparation
 * records differ in how the content arrives, by path, as text or as a byte list, and share the
 * optional type and source.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::attachments {

// The arguments of the preparation commands; text and image commands take the same shapes.
struct PrepareFileFromPathInput {
    std::string path;
    // For images this is only the caller's claim: prepare_image_attachment ignores it and records
    // the detected format.
    std::optional<std::string> mime_type;
    std::optional<std::string> source;
};

struct PrepareFileFromBase64Input {
    std::string filename;
    std::optional<std::string> mime_type;
    std::optional<std::string> source;
    // The content as a string, unlike the byte list of PrepareFileFromBytesInput.
    std::string data;
};

struct PrepareFileFromBytesInput {
    std::string filename;
    std::optional<std::string> mime_type;
    std::optional<std::string> source;
    std::vector<std::uint8_t> bytes;
};

// A model's request for a workspace image: `path` must lie in `workspace_root`.
struct ReadImageFileFromPathInput {
    std::string path;
    std::string workspace_root;
};

} // namespace tarn::attachments

template <> struct tarn::json::RecordFields<tarn::attachments::PrepareFileFromPathInput> {
    using R = tarn::attachments::PrepareFileFromPathInput;
    // The JSON keys are spelled out apart from the members, so renaming mime_type in C++ leaves
    // mimeType unchanged for callers.
    static constexpr auto list = std::make_tuple(
        field("path", &R::path), field("mimeType", &R::mime_type), field("source", &R::source));
};

template <> struct tarn::json::RecordFields<tarn::attachments::PrepareFileFromBase64Input> {
    using R = tarn::attachments::PrepareFileFromBase64Input;
    static constexpr auto list =
        std::make_tuple(field("filename", &R::filename), field("mimeType", &R::mime_type),
                        field("source", &R::source), field("data", &R::data));
};

template <> struct tarn::json::RecordFields<tarn::attachments::PrepareFileFromBytesInput> {
    using R = tarn::attachments::PrepareFileFromBytesInput;
    // A member left out of this list has no JSON name, so a new field must be added here too.
    static constexpr auto list =
        std::make_tuple(field("filename", &R::filename), field("mimeType", &R::mime_type),
                        field("source", &R::source), field("bytes", &R::bytes));
};

template <> struct tarn::json::RecordFields<tarn::attachments::ReadImageFileFromPathInput> {
    using R = tarn::attachments::ReadImageFileFromPathInput;
    // Both members are plain strings, with no optional part.
    static constexpr auto list =
        std::make_tuple(field("path", &R::path), field("workspaceRoot", &R::workspace_root));
};
