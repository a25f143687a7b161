/*
 * Cuts a text into words by gathering characters in `current` until white space or punctuation
 * closes the word. For "don't stop" the words are "don", "'", "t" and "stop".
 */
#include "platform/tokenizer/bert_pre_tokenizer.hpp"

#include "platform/text/unicode.hpp"
#include "platform/tokenizer/char_classes.hpp"

namespace tarn::platform::tokenizer {

std::vector<std::string> BertPreTokenizer::split(std::string_view text) const {
    std::vector<std::string> words;
    std::string current;
    const auto close = [&] {
        // The check keeps runs of white space or punctuation from producing empty words.
        if (!current.empty()) {
            words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
        }
    };
    while (!text.empty()) {
        const auto next = text::next_utf8_char(text);
        const std::string_view bytes = text.substr(0, next.length);
        text.remove_prefix(next.length);
        if (is_bert_whitespace(next.code_point)) {
            close();
        } else if (is_bert_punctuation(next.code_point)) {
            close();
            words.emplace_back(bytes);
        } else {
            current.append(bytes);
        }
    }
    close();
    return words;
}

} // namespace tarn::platform::tokenizer
