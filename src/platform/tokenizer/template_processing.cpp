#include "platform/tokenizer/template_processing.hpp"

namespace tarn::platform::tokenizer {

std::size_t TemplateProcessing::added_tokens() const {
    std::size_t count = 0;
    for (const Piece& piece : pieces_) {
        count += piece.special ? 1 : 0;
    }
    return count;
}

void TemplateProcessing::process(std::vector<Token>& tokens,
                                 std::vector<std::uint32_t>& type_ids) const {
    std::vector<Token> sequence = std::move(tokens);
    tokens.clear();
    type_ids.clear();
    for (const Piece& piece : pieces_) {
        if (piece.special) {
            tokens.push_back(*piece.special);
            type_ids.push_back(piece.type_id);
            continue;
        }
        for (Token& token : sequence) {
            tokens.push_back(std::move(token));
            type_ids.push_back(piece.type_id);
        }
    }
}

} // namespace tarn::platform::tokenizer
