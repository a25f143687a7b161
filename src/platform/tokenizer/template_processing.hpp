#pragma once

#include <array>

#include "platform/tokenizer/stages.hpp"

namespace tarn::platform::tokenizer {

// The single and pair templates: special tokens and the sequences, each with its type id.
class TemplateProcessing final : public PostProcessor {
public:
    struct Piece {
        // None for a sequence.
        std::optional<Token> special;
        std::uint32_t type_id = 0;
        // Which sequence a sequence piece stands for: 0 the first ("A"), 1 the second ("B").
        std::size_t sequence = 0;
    };

    // An empty pair template frames a pair as join_pair does.
    explicit TemplateProcessing(std::vector<Piece> single, std::vector<Piece> pair = {})
        : single_(std::move(single)), pair_(std::move(pair)) {}

    std::size_t added_tokens() const override;
    void process(std::vector<Token>& tokens, std::vector<std::uint32_t>& type_ids) const override;
    std::size_t added_pair_tokens() const override;
    void process_pair(std::vector<Token>& first, std::vector<Token>& second,
                      std::vector<std::uint32_t>& type_ids) const override;

private:
    // Lays out `pieces` into `out`, taking the sequences' tokens.
    static void fill(const std::vector<Piece>& pieces, std::array<std::vector<Token>, 2> sequences,
                     std::vector<Token>& out, std::vector<std::uint32_t>& type_ids);

    std::vector<Piece> single_;
    std::vector<Piece> pair_;
};

} // namespace tarn::platform::tokenizer
