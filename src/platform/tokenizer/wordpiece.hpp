#pragma once

#include <unordered_map>

#include "platform/text/text_map.hpp"
#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// Greedy longest-match-first pieces from the vocabulary, later pieces with the continuation
// prefix; a word with a part no piece matches, or longer than the limit, is the unknown token.
class WordPiece final : public Model {
public:
    static Result<WordPiece> create(std::unordered_map<std::string, std::uint32_t> vocab,
                                    std::string unk_token, std::string continuing_prefix,
                                    std::size_t max_input_chars_per_word);

    Status tokenize(std::string_view word, std::vector<Token>& out) const override;
    std::optional<std::uint32_t> token_to_id(std::string_view token) const override;

private:
    WordPiece() = default;

    // Looked up by string_view, without building a string per candidate piece.
    text::TextMap<std::uint32_t> vocab_;
    std::string unk_token_;
    std::uint32_t unk_id_ = 0;
    std::string continuing_prefix_;
    std::size_t max_input_chars_per_word_ = 100;
};

} // namespace tarn::platform::tokenizer
