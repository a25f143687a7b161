/*
 * Decodes UTF-8 one character at a time and classifies or lowers the code points, mostly through
 * GLib's per-character functions. The scanning loops look at the front of a view and then drop as
 * many bytes as the decoder reports, so a reported length must never be zero. Malformed input is
 * no error: it decodes as the replacement character.
 */
#include "platform/text/unicode.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace tarn::platform::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kCapitalIWithDot = 0x0130;

void append_utf8(std::string& out, char32_t code_point) {
    // g_unichar_to_utf8 writes at most six bytes and no terminator, so the returned length is what
    // bounds the append.
    char buffer[6];
    const gint length = g_unichar_to_utf8(static_cast<gunichar>(code_point), buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

} // namespace

Utf8Char next_non_ascii_utf8_char(std::string_view text) {
    const gunichar decoded =
        g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    // GLib answers -1 for an invalid sequence and -2 for one that breaks off at the end. Both
    // consume a single byte, so decoding resumes at the very next one.
    if (decoded == static_cast<gunichar>(-1) || decoded == static_cast<gunichar>(-2)) {
        return {kReplacement, 1};
    }
    // The table gives the length by lead byte, which is reliable only after the validation above.
    // The unsigned cast keeps bytes from 0x80 up from becoming negative indexes.
    const auto length = static_cast<std::size_t>(g_utf8_skip[static_cast<guchar>(text[0])]);
    return {static_cast<char32_t>(decoded), length};
}

// Includes the no-break spaces U+00A0 and U+202F, but not the zero-width space U+200B.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool has_hidden_character(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char next = next_utf8_char(text);
        if (is_hidden_character(next.code_point)) {
            return true;
        }
        text.remove_prefix(next.length);
    }
    return false;
}

// GLib's string lower-casing follows the process locale (a Turkish locale turns "I" into a dotless
// i), which would let "ID_RSA" slip past the sensitive-name checks; per-character mapping does not.
bool is_non_ascii_alphanumeric(char32_t code_point) {
    return g_unichar_isalnum(static_cast<gunichar>(code_point));
}

bool is_unicode_alphabetic(char32_t code_point) {
    const auto c = static_cast<gunichar>(code_point);
    // Letter numbers such as the Roman numeral U+2167 are alphabetic in Unicode, but
    // g_unichar_isalpha leaves them out.
    return g_unichar_isalpha(c) || g_unichar_type(c) == G_UNICODE_LETTER_NUMBER;
}

// Adds to what out already holds. The text must not be a view into out, because growing the string
// may move its storage.
void append_unicode_lower(std::string& out, std::string_view text) {
    // An estimate only: lowering can change the byte count, as U+0130 grows from two bytes to
    // three.
    out.reserve(out.size() + text.size());
    while (!text.empty()) {
        // ASCII lowers as ASCII, a run at a time.
        const std::size_t run = ascii_prefix_length(text);
        if (run > 0) {
            const std::size_t at = out.size();
            out.resize(at + run);
            std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(run),
                           out.begin() + static_cast<std::ptrdiff_t>(at), [](char byte) {
                               return byte >= 'A' && byte <= 'Z'
                                          ? static_cast<char>(byte + ('a' - 'A'))
                                          : byte;
                           });
            text.remove_prefix(run);
            continue;
        }
        const Utf8Char next = next_utf8_char(text);
        text.remove_prefix(next.length);
        // Its lower case is two code points, "i" and a combining dot, which g_unichar_tolower
        // cannot return as one.
        if (next.code_point == kCapitalIWithDot) {
            out += "i\u0307";
            continue;
        }
        // Each character is mapped without regard to its neighbours, so a capital sigma gives the
        // same letter at the end of a word as inside it.
        append_utf8(out, g_unichar_tolower(static_cast<gunichar>(next.code_point)));
    }
}

std::string to_unicode_lower(std::string_view text) {
    std::string lower;
    append_unicode_lower(lower, text);
    return lower;
}

} // namespace tarn::platform::text
