/*
 * Encodes one text paired with each of several others, tokenizing the shared first text once. Each
 * pair is cut to the length limit first, then joined and framed with special tokens, and finally
 * taken apart into the parallel lists of an encoding. A failure on one text fails the whole call,
 * so there are no partial results.
 */
#include <algorithm>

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
    // The sizes are read before the insert below makes `first` longer. Two tokens and three tokens
    // give 0 0 1 1 1.
    type_ids.assign(first.size(), 0);
    type_ids.resize(first.size() + second.size(), 1);
    first.insert(first.end(), std::make_move_iterator(second.begin()),
                 std::make_move_iterator(second.end()));
    second.clear();
}

Result<Encoding> Tokenizer::encode_pair(std::string_view first, std::string_view second,
                                        bool add_special_tokens) const {
    // A batch of one. On success there is one encoding per second text, so `front()` exists.
    TARN_TRY(encodings, encode_pairs(first, {std::string(second)}, add_special_tokens));
    return std::move(encodings.front());
}

Result<std::vector<Encoding>> Tokenizer::encode_pairs(std::string_view first,
                                                      const std::vector<std::string>& seconds,
                                                      bool add_special_tokens) const {
    const auto valid = [](std::string_view text) { return text::is_valid_utf8(text); };
    // The texts are checked before the first is tokenized.
    if (!valid(first) || !std::ranges::all_of(seconds, valid)) {
        return fail("the text is not valid UTF-8");
    }
    const bool framed = add_special_tokens && post_processor_;
    const std::size_t specials = framed ? post_processor_->added_pair_tokens() : 0;
    // Keeps the unsigned subtraction below from wrapping: a limit of 2 with 3 special tokens is
    // refused, while a limit of 3 passes and leaves 0 for the texts.
    if (max_length_ && *max_length_ < specials) {
        return fail(fmt::format("truncation length {} leaves no room for the {} special tokens",
                                *max_length_, specials));
    }
    TARN_TRY(first_tokens, tokenize(first));
    std::vector<Encoding> encodings;
    encodings.reserve(seconds.size());
    for (const std::string& second : seconds) {
        TARN_TRY(pair, tokenize(second));
        std::size_t kept = first_tokens.size();
        if (max_length_) {
            const auto lengths =
                longest_first_lengths(first_tokens.size(), pair.size(), *max_length_ - specials);
            kept = lengths.first;
            pair.resize(lengths.second);
        }
        // A copy of the kept tokens, since `first_tokens` is needed whole for the next pair, which
        // may keep a different number.
        std::vector<Token> tokens(first_tokens.begin(),
                                  first_tokens.begin() + static_cast<std::ptrdiff_t>(kept));
        std::vector<std::uint32_t> type_ids;
        if (framed) {
            post_processor_->process_pair(tokens, pair, type_ids);
        } else {
            join_pair(tokens, pair, type_ids);
        }
        Encoding& encoding = encodings.emplace_back();
        encoding.type_ids = std::move(type_ids);
        // `tokens` now holds both sequences and the special tokens, so the mask and the type ids
        // are of the same length.
        encoding.attention_mask.assign(tokens.size(), 1);
        for (Token& token : tokens) {
            encoding.ids.push_back(token.id);
            encoding.tokens.push_back(std::move(token.text));
        }
    }
    return encodings;
}

} // namespace tarn::platform::tokenizer
