#include <algorithm>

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
    TARN_TRY(encodings, encode_pairs(first, {std::string(second)}, add_special_tokens));
    return std::move(encodings.front());
}

Result<std::vector<Encoding>> Tokenizer::encode_pairs(std::string_view first,
                                                      const std::vector<std::string>& seconds,
                                                      bool add_special_tokens) const {
    const auto valid = [](std::string_view text) { return text::is_valid_utf8(text); };
    if (!valid(first) || !std::ranges::all_of(seconds, valid)) {
        return fail("the text is not valid UTF-8");
    }
    const bool framed = add_special_tokens && post_processor_;
    std::optional<std::size_t> room;
    if (max_length_) {
        TARN_TRY(fits, room_beside_specials(*max_length_,
                                            framed ? post_processor_->added_pair_tokens() : 0));
        room = fits;
    }
    TARN_TRY(first_tokens, tokenize(first));
    std::vector<Encoding> encodings;
    encodings.reserve(seconds.size());
    for (const std::string& second : seconds) {
        TARN_TRY(pair, tokenize(second));
        std::size_t kept = first_tokens.size();
        if (room) {
            const auto lengths = longest_first_lengths(first_tokens.size(), pair.size(), *room);
            kept = lengths.first;
            pair.resize(lengths.second);
        }
        std::vector<Token> tokens(first_tokens.begin(),
                                  first_tokens.begin() + static_cast<std::ptrdiff_t>(kept));
        encodings.push_back(frame(std::move(tokens), add_special_tokens, std::move(pair)));
    }
    return encodings;
}

} // namespace tarn::platform::tokenizer
