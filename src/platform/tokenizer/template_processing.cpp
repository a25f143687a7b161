/*
 * Surrounds one text's tokens, or a pair's, with special tokens by walking a list of template
 * pieces in order. Both entry points move their input aside and hand it to fill, which writes into
 * the caller's first vector and rebuilds the type ids to match. Without a pair template, pairs go
 * to the base class instead.
 */
#include "platform/tokenizer/template_processing.hpp"

#include <algorithm>

namespace tarn::platform::tokenizer {

namespace {

std::size_t specials_in(const std::vector<TemplateProcessing::Piece>& pieces) {
    return static_cast<std::size_t>(std::ranges::count_if(
        pieces, [](const TemplateProcessing::Piece& piece) { return piece.special.has_value(); }));
}

} // namespace

std::size_t TemplateProcessing::added_tokens() const {
    return specials_in(single_);
}

void TemplateProcessing::process(std::vector<Token>& tokens,
                                 std::vector<std::uint32_t>& type_ids) const {
    // `tokens` is also fill's output, so its content has to move out first. The second slot stays
    // empty for a single text.
    std::array<std::vector<Token>, 2> sequences{std::move(tokens), {}};
    tokens.clear();
    fill(single_, std::move(sequences), tokens, type_ids);
}

std::size_t TemplateProcessing::added_pair_tokens() const {
    return pair_.empty() ? PostProcessor::added_pair_tokens() : specials_in(pair_);
}

void TemplateProcessing::process_pair(std::vector<Token>& first, std::vector<Token>& second,
                                      std::vector<std::uint32_t>& type_ids) const {
    if (pair_.empty()) {
        PostProcessor::process_pair(first, second, type_ids);
        return;
    }
    std::array<std::vector<Token>, 2> sequences{std::move(first), std::move(second)};
    first.clear();
    second.clear();
    fill(pair_, std::move(sequences), first, type_ids);
}

void TemplateProcessing::fill(const std::vector<Piece>& pieces,
                              std::array<std::vector<Token>, 2> sequences, std::vector<Token>& out,
                              std::vector<std::uint32_t>& type_ids) {
    type_ids.clear();
    for (const Piece& piece : pieces) {
        if (piece.special) {
            out.push_back(*piece.special);
            type_ids.push_back(piece.type_id);
            continue;
        }
        // With pieces special:0, A:0, special:0, B:1, special:1, two A tokens and one B token give
        // type ids 0 0 0 0 1 1.
        for (Token& token : sequences[piece.sequence]) {
            out.push_back(std::move(token));
            type_ids.push_back(piece.type_id);
        }
    }
}

} // namespace tarn::platform::tokenizer
