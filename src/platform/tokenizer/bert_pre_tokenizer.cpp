#include "platform/tokenizer/bert_pre_tokenizer.hpp"

#include "platform/text/unicode.hpp"
#include "platform/tokenizer/char_classes.hpp"

namespace tarn::platform::tokenizer {

std::vector<std::string_view> BertPreTokenizer::split(std::string_view text) const {
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    std::size_t at = 0;
    const auto close = [&] {
        if (at > word_start) {
            words.push_back(text.substr(word_start, at - word_start));
        }
    };
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        char32_t c = lead;
        std::size_t length = 1;
        if (lead >= 0x80) {
            const auto next = text::next_utf8_char(text.substr(at));
            c = next.code_point;
            length = next.length;
        }
        const bool space = lead < 0x80
                               ? (lead == ' ' || lead == '\t' || lead == '\n' || lead == '\r')
                               : is_bert_whitespace(c);
        if (space || is_bert_punctuation(c)) {
            close();
            if (!space) {
                words.push_back(text.substr(at, length));
            }
            at += length;
            word_start = at;
            continue;
        }
        at += length;
    }
    close();
    return words;
}

} // namespace tarn::platform::tokenizer
