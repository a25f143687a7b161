#pragma once

#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// The single-sequence template: special tokens and the sequence, each with its type id.
class TemplateProcessing final : public PostProcessor {
public:
    struct Piece {
        // None for the sequence itself.
        std::optional<Token> special;
        std::uint32_t type_id = 0;
    };

    explicit TemplateProcessing(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}

    std::size_t added_tokens() const override;
    void process(std::vector<Token>& tokens, std::vector<std::uint32_t>& type_ids) const override;

private:
    std::vector<Piece> pieces_;
};

} // namespace tarn::platform::tokenizer
