/*
 * Answers character questions for the BERT stages from GLib's Unicode tables and fixed ranges, and
 * wraps its decomposition, lower-casing and UTF-8 encoding for std::string.
 */
#include "platform/tokenizer/char_classes.hpp"

#include <glib.h>

#include <memory>

namespace tarn::platform::tokenizer {

bool is_bert_whitespace(char32_t c) {
    // Tab, line feed and carriage return have the control category in Unicode, so they are named
    // here and excluded in is_bert_control.
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' ||
           g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
}

bool is_bert_control(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r') {
        return false;
    }
    const GUnicodeType type = g_unichar_type(c);
    return type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT;
}

bool is_bert_punctuation(char32_t c) {
    // Covers all ASCII signs, including those Unicode classes as symbols, such as "$", "+" and
    // "^", which the categories below would miss.
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
        (c >= 123 && c <= 126)) {
        return true;
    }
    switch (g_unichar_type(c)) {
    case G_UNICODE_CONNECT_PUNCTUATION:
    case G_UNICODE_DASH_PUNCTUATION:
    case G_UNICODE_CLOSE_PUNCTUATION:
    case G_UNICODE_FINAL_PUNCTUATION:
    case G_UNICODE_INITIAL_PUNCTUATION:
    case G_UNICODE_OTHER_PUNCTUATION:
    case G_UNICODE_OPEN_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

bool is_cjk_ideograph(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
           (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool is_nonspacing_mark(char32_t c) {
    return g_unichar_type(c) == G_UNICODE_NON_SPACING_MARK;
}

std::string decompose(std::string_view text) {
    // The length is passed because a view need not end in NUL. GLib returns memory that g_free
    // must release, or null for ill-formed UTF-8, in which case the text comes back undecomposed.
    std::unique_ptr<gchar, decltype(&g_free)> normalized(
        g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFD), g_free);
    return normalized ? std::string(normalized.get()) : std::string(text);
}

char32_t lower(char32_t c) {
    return g_unichar_tolower(c);
}

void append_utf8(std::string& out, char32_t c) {
    // GLib may write up to six bytes and adds no NUL, so the returned length decides what is
    // appended.
    char buffer[6];
    const gint length = g_unichar_to_utf8(c, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

} // namespace tarn::platform::tokenizer
