#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn::platform::text {

struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 1;
};

// The first character of a non-empty text; a byte that does not start a valid sequence comes
// back as U+FFFD of length 1.
Utf8Char next_utf8_char(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Unicode letters and letter numbers (the Alphabetic property, less the combining marks in it).
bool is_unicode_alphabetic(char32_t code_point);

// Unicode letters and numbers (the Alphabetic and Numeric general categories).
bool is_unicode_alphanumeric(char32_t code_point);

// Locale-independent lower case; ill-formed bytes become U+FFFD.
std::string to_unicode_lower(std::string_view text);
// to_unicode_lower's text appended to `out`.
void append_unicode_lower(std::string& out, std::string_view text);

} // namespace tarn::platform::text
