#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::platform::text {

// The length of the longest prefix of at most `limit` bytes that ends on a character boundary.
std::size_t char_boundary_at_or_before(std::string_view text, std::size_t limit);

// The longest prefix of at most `limit` bytes that ends on a character boundary, followed by
// "…"; texts of at most `limit` bytes come back unchanged.
std::string cut_at_char_boundary(std::string_view text, std::size_t limit);

// The number of characters of well-formed UTF-8 text.
std::size_t count_utf8_chars(std::string_view text);

// The length of the run of ASCII bytes the text starts with.
std::size_t ascii_prefix_length(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Every maximal ill-formed subsequence becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// The same; well-formed text is handed back without a copy.
std::string replace_invalid_utf8(std::string&& bytes);

// Strips characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Strips them from the end only.
std::string_view trim_trailing_unicode_whitespace(std::string_view text);

// The pieces between runs of White_Space characters, in order; none for a blank text.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// The length in UTF-16 code units: characters outside the Basic Multilingual Plane count two.
std::size_t utf16_length(std::string_view text);

struct CharPrefix {
    std::string_view text;
    // Characters followed the prefix.
    bool cut = false;
};

// The first `count` characters (Unicode scalar values) of the text.
CharPrefix first_chars(std::string_view text, std::size_t count);

// Checks a text that arrives in pieces, a character possibly split between two of them.
class Utf8Checker {
public:
    // False once the bytes so far are not the start of well-formed UTF-8.
    bool add(std::string_view piece);
    // Whether all bytes added are well-formed UTF-8, the last character finished.
    bool complete() const { return valid_ && unfinished_.empty(); }

private:
    std::string unfinished_;
    bool valid_ = true;
};

} // namespace tarn::platform::text
