/*
 * Cuts long tool output to a byte limit and decides by content type which answers are read and
 * which count as HTML.
 */
#include "web/common/output.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::web::common {

std::string truncate_web_output(std::string_view text) {
    if (text.size() <= kWebOutputLimit) {
        return std::string(text);
    }
    // The limit applies to the kept text alone; the 20-byte marker comes on top, so a result can
    // reach 50,020 bytes.
    const std::size_t kept = platform::text::char_boundary_at_or_before(text, kWebOutputLimit);
    return std::string(text.substr(0, kept)) + "\n\n[output truncated]";
}

bool is_html_content_type(const std::optional<std::string>& content_type) {
    return content_type &&
           platform::text::ascii_lower(*content_type).find("html") != std::string::npos;
}

bool is_supported_web_content_type(const std::optional<std::string>& content_type) {
    const std::string lower = platform::text::ascii_lower(content_type.value_or(""));
    // Matches anywhere in the value, so "application/ld+json" and "image/svg+xml" are accepted
    // too.
    for (const char* part : {"html", "json", "xml", "markdown"}) {
        if (lower.find(part) != std::string::npos) {
            return true;
        }
    }
    return lower.starts_with("text/");
}

} // namespace tarn::web::common
