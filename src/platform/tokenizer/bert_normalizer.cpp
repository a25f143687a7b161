#include "platform/tokenizer/bert_normalizer.hpp"

#include <algorithm>

#include "platform/text/unicode.hpp"
#include "platform/tokenizer/char_classes.hpp"

namespace tarn::platform::tokenizer {

namespace {

template <class Visit> void for_each_char(std::string_view text, Visit&& visit) {
    while (!text.empty()) {
        const auto next = text::next_utf8_char(text);
        visit(next.code_point);
        text.remove_prefix(next.length);
    }
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The same steps for a text of ASCII characters only: no ideographs, accents or wide case
// mappings to look up.
std::string normalize_ascii(std::string_view text, bool clean_text, bool lowercase) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const bool control =
            (c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
        if (clean_text && control) {
            continue;
        }
        if (clean_text && (c == '\t' || c == '\n' || c == '\r')) {
            out.push_back(' ');
        } else if (lowercase && c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::string BertNormalizer::normalize(std::string_view text) const {
    if (is_ascii(text)) {
        return normalize_ascii(text, clean_text_, lowercase_);
    }
    std::string cleaned;
    cleaned.reserve(text.size());
    for_each_char(text, [&](char32_t c) {
        if (clean_text_ && (c == 0 || c == 0xFFFD || is_bert_control(c))) {
            return;
        }
        if (clean_text_ && is_bert_whitespace(c)) {
            cleaned.push_back(' ');
        } else if (handle_chinese_chars_ && is_cjk_ideograph(c)) {
            cleaned.push_back(' ');
            append_utf8(cleaned, c);
            cleaned.push_back(' ');
        } else {
            append_utf8(cleaned, c);
        }
    });
    if (strip_accents_) {
        const std::string decomposed = decompose(cleaned);
        cleaned.clear();
        for_each_char(decomposed, [&](char32_t c) {
            if (!is_nonspacing_mark(c)) {
                append_utf8(cleaned, c);
            }
        });
    }
    if (!lowercase_) {
        return cleaned;
    }
    std::string lowered;
    lowered.reserve(cleaned.size());
    for_each_char(cleaned, [&](char32_t c) { append_utf8(lowered, lower(c)); });
    return lowered;
}

} // namespace tarn::platform::tokenizer
