#include "platform/tokenizer/bert_normalizer.hpp"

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

} // namespace

std::string BertNormalizer::normalize(std::string_view text) const {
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
