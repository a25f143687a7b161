#pragma once

#include <limits>

#include "platform/text/text_map.hpp"
#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// The segmentation of a word into vocabulary pieces whose scores (log probabilities) sum
// highest. A character no piece covers is the unknown token, scored well below every piece;
// unknown characters next to each other make one unknown token.
class Unigram final : public Model {
public:
    struct Piece {
        std::string text;
        double score = 0;
    };

    // Pieces in id order. Errors: "Unigram has no pieces", "Unigram unknown id {id} is not in
    // the vocabulary".
    static Result<Unigram> create(std::vector<Piece> pieces, std::optional<std::uint32_t> unk_id);

    // Error, without an unknown token: "Unigram cannot tokenise {word}".
    Status tokenize(std::string_view word, std::vector<Token>& out) const override;
    std::optional<std::uint32_t> token_to_id(std::string_view token) const override;

private:
    struct Entry {
        std::uint32_t id = 0;
        double score = 0;
    };

    Unigram() = default;

    text::TextMap<Entry> vocab_;
    std::size_t longest_piece_ = 0;
    std::optional<std::uint32_t> unk_id_;
    double unk_score_ = 0;
};

} // namespace tarn::platform::tokenizer
