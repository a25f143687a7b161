#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::platform::text {

struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 1;
};

// next_utf8_char for a text that starts with a byte of 0x80 or above.
Utf8Char next_non_ascii_utf8_char(std::string_view text);

// The first character of a non-empty text; a byte that does not start a valid sequence comes
// back as U+FFFD of length 1. ASCII is told inline: long texts are read a character at a time.
inline Utf8Char next_utf8_char(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    return lead < 0x80 ? Utf8Char{lead, 1} : next_non_ascii_utf8_char(text);
}

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Unicode letters and letter numbers (the Alphabetic property, less the combining marks in it).
bool is_unicode_alphabetic(char32_t code_point);

// is_unicode_alphanumeric for a code point of 0x80 or above.
bool is_non_ascii_alphanumeric(char32_t code_point);

// Unicode letters and numbers (the Alphabetic and Numeric general categories).
constexpr bool is_unicode_alphanumeric(char32_t code_point) {
    if (code_point < 0x80) {
        // What GLib's tables give for ASCII.
        const char32_t lower = code_point | 0x20;
        return (code_point >= U'0' && code_point <= U'9') || (lower >= U'a' && lower <= U'z');
    }
    return is_non_ascii_alphanumeric(code_point);
}

// Control characters (C0, DEL, C1) and the invisible ones that hide, break or reorder text:
// zero-width spaces, joiners and direction marks (U+200B to U+200F), line and paragraph separators,
// direction embeddings and overrides (U+2028 to U+202E), the word joiner, invisible operators and
// direction isolates (U+2060 to U+2069) and the byte order mark (U+FEFF). The interface shows the
// same set escaped (ui/src/lib/shell-quote.ts).
constexpr bool is_hidden_character(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// Whether the text holds a hidden character.
bool has_hidden_character(std::string_view text);

// Locale-independent lower case; ill-formed bytes become U+FFFD.
std::string to_unicode_lower(std::string_view text);
// to_unicode_lower's text appended to `out`.
void append_unicode_lower(std::string& out, std::string_view text);

} // namespace tarn::platform::text
