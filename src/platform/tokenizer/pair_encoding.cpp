#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/tokenizer/tokenizer.hpp"
#include "platform/tokenizer/truncation.hpp"

namespace tarn::platform::tokenizer {

void PostProcessor::process_pair(std::vector<Token>& first, std::vector<Token>& second,
                                 std::vector<std::uint32_t>& type_ids) const {
    join_pair(first, second, type_ids);
}

void join_pair(std::vector<Token>& first, std::vector<Token>& second,
               std::vector<std::uint32_t>& type_ids) {
    type_ids.assign(first.size(), 0);
    type_ids.resize(first.size() + second.size(), 1);
    first.insert(first.end(), std::make_move_iterator(second.begin()),
                 std::make_move_iterator(second.end()));
    second.clear();
}

Result<Encoding> Tokenizer::encode_pair(std::string_view first, std::string_view second,
                                        bool add_special_tokens) const {
    if (!text::is_valid_utf8(first) || !text::is_valid_utf8(second)) {
        return fail("the text is not valid UTF-8");
    }
    TARN_TRY(tokens, tokenize(first));
    TARN_TRY(pair, tokenize(second));
    const bool framed = add_special_tokens && post_processor_;
    const std::size_t specials = framed ? post_processor_->added_pair_tokens() : 0;
    if (max_length_) {
        if (*max_length_ < specials) {
            return fail(fmt::format("truncation length {} leaves no room for the {} special tokens",
                                    *max_length_, specials));
        }
        truncate_longest_first(tokens, pair, *max_length_ - specials);
    }
    std::vector<std::uint32_t> type_ids;
    if (framed) {
        post_processor_->process_pair(tokens, pair, type_ids);
    } else {
        join_pair(tokens, pair, type_ids);
    }
    Encoding encoding;
    encoding.type_ids = std::move(type_ids);
    encoding.attention_mask.assign(tokens.size(), 1);
    for (Token& token : tokens) {
        encoding.ids.push_back(token.id);
        encoding.tokens.push_back(std::move(token.text));
    }
    return encoding;
}

} // namespace tarn::platform::tokenizer
