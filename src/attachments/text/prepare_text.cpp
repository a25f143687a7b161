/*
 * Decides whether a file is acceptable as text, and reads stored text back. Preparation runs from
 * cheap checks to dearer ones and reports the first that fails; nothing reaches the disk until all
 * have passed. Reading back tests the content again, because the stored file may have changed
 * since it was written.
 */
#include "attachments/text/prepare_text.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "attachments/naming.hpp"
#include "attachments/store.hpp"
#include "attachments/text/text_kind.hpp"
#include "attachments/text/text_metadata.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::attachments::text {

namespace {

constexpr std::string_view kOnlyText = "Only text files can be attached right now.";

} // namespace

Result<PreparedAttachment> prepare_text_attachment(const platform::shell::AppPaths& paths,
                                                   std::string_view name,
                                                   std::optional<std::string> mime_type,
                                                   const std::optional<std::string>& source,
                                                   std::string bytes) {
    std::string display_name = basename(name);
    TARN_TRY(label, validate_source(source));
    // Reached for names such as "docs/", whose last piece is empty.
    if (platform::text::trim_unicode_whitespace(display_name).empty()) {
        return fail(std::string(kChooseTextFile));
    }
    if (bytes.empty()) {
        return fail(std::string("This file is empty."));
    }
    // Exactly 5242880 bytes pass; 5242881 are refused.
    if (bytes.size() > kMaxTextBytes) {
        return fail(std::string("This file is too large."));
    }
    // Both tests are needed: the name or media type is only a claim, while the content test alone
    // would accept any file that happens to be valid UTF-8.
    if (!is_named_as_text(display_name, mime_type) || !is_text_content(bytes)) {
        return fail(std::string(kOnlyText));
    }
    // display_name, label and mime_type are moved from here and must not be read afterwards. bytes
    // stays whole, for the preview and counts here and for the write below.
    CheckedAttachment checked{
        .kind = "text",
        .source = std::move(label),
        .display_name = std::move(display_name),
        .mime_type = std::move(mime_type),
        .metadata = {.text = describe_text(bytes), .image = std::nullopt},
        .save_failure = "Failed to save attached file: {}",
    };
    return store_attachment(paths, std::move(checked), bytes);
}

Result<std::string> read_stored_text(std::string_view storage_path) {
    auto bytes = platform::fs::read_file(std::filesystem::path(std::string(storage_path)));
    if (!bytes) {
        return fail(fmt::format("This file is no longer available: {}", bytes.error()));
    }
    if (!is_text_content(*bytes)) {
        return fail(std::string("This file is no longer available."));
    }
    // Moves the text into the result; returning *bytes plainly would copy up to the whole file.
    return std::move(*bytes);
}

} // namespace tarn::attachments::text
