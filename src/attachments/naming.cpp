/*
 * Turns names and labels from callers into the values an attachment is recorded and stored under.
 * A display name comes from basename and keeps its Unicode characters; sanitize_storage_name
 * derives a separate ASCII name for the disk, so the two can differ. chosen_file_name takes a path
 * instead and splits on "/" alone, because a backslash is an ordinary character in a Linux file
 * name. Nothing here touches the file system or keeps state.
 */
#include "attachments/naming.hpp"

#include <array>

#include "attachments/messages.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::attachments {

namespace {

constexpr std::size_t kStoredNameLimit = 160;

bool is_plain_storage_char(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '(' || c == ')' || c == '-' || c == '.' || c == '_';
}

} // namespace

std::string basename(std::string_view name) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(name);
    const std::size_t separator = trimmed.find_last_of("/\\");
    const std::string_view last =
        separator == std::string_view::npos ? trimmed : trimmed.substr(separator + 1);
    // A name ending in a separator, such as "docs/", leaves nothing here, so callers must handle
    // an empty result.
    return std::string(platform::text::trim_unicode_whitespace(last));
}

Result<std::string> validate_source(const std::optional<std::string>& source) {
    if (!source) {
        return std::string("upload");
    }
    static constexpr std::array<std::string_view, 4> kLabels = {"drop", "paste", "upload",
                                                                "tool_output"};
    for (const std::string_view label : kLabels) {
        if (*source == label) {
            return *source;
        }
    }
    return fail(std::string(kCannotAttach));
}

std::string sanitize_storage_name(std::string_view display_name) {
    std::string stored;
    std::size_t count = 0;
    while (!display_name.empty() && count < kStoredNameLimit) {
        const auto next = platform::text::next_utf8_char(display_name);
        // One character gives one byte whatever its UTF-8 length: "résumé.txt" becomes
        // "r_sum_.txt". The cast loses nothing, since the test admits ASCII only.
        stored += is_plain_storage_char(next.code_point) ? static_cast<char>(next.code_point) : '_';
        display_name.remove_prefix(next.length);
        ++count;
    }
    // Also true for an empty name, for which the loop never runs.
    if (stored.find_first_not_of(' ') == std::string::npos) {
        return "attachment.txt";
    }
    return stored;
}

std::string new_attachment_id() {
    return "att_" + platform::random::new_uuid_v4();
}

std::optional<std::string> chosen_file_name(std::string_view path) {
    // Trailing separators and "." components do not name anything.
    for (;;) {
        // The size test keeps the root "/" whole. Each cut can expose another ending, hence the
        // loop: "/home/a/./" loses "/", then "/.", and gives "a".
        if (path.size() > 1 && path.ends_with('/')) {
            path.remove_suffix(1);
        } else if (path.ends_with("/.")) {
            path.remove_suffix(2);
        } else {
            break;
        }
    }
    const std::size_t separator = path.find_last_of('/');
    const std::string_view last =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (last.empty() || last == "." || last == ".." || !platform::text::is_valid_utf8(last)) {
        return std::nullopt;
    }
    return std::string(last);
}

} // namespace tarn::attachments
