/*
 * Small text helpers for line endings and blank text.
 */
#include "shell_sessions/text.hpp"

#include "platform/text/ascii.hpp"

namespace tarn::shell_sessions {

std::string normalize_crlf(std::string_view text) {
    std::string normalized;
    normalized.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the "\r" directly before a "\n" is dropped, so "a\r\r\nb" becomes "a\r\nb".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        normalized += text[i];
    }
    return normalized;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

} // namespace tarn::shell_sessions
