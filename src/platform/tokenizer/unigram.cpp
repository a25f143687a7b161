/*
 * Finds the best-scoring split of a word with dynamic programming over its byte positions. create
 * turns the piece list into a lookup table and derives the two values the search needs, the
 * longest piece length and the score of an unknown character. tokenize fills a table of best
 * scores from left to right, then walks it back from the end of the word to collect the pieces.
 */
#include "platform/tokenizer/unigram.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/unicode.hpp"

namespace tarn::platform::tokenizer {

namespace {

// How far below the lowest piece the unknown token scores.
constexpr double kUnknownPenalty = 10.0;

} // namespace

Result<Unigram> Unigram::create(std::vector<Piece> pieces, std::optional<std::uint32_t> unk_id) {
    if (pieces.empty()) {
        return fail("Unigram has no pieces");
    }
    if (unk_id && *unk_id >= pieces.size()) {
        return fail(fmt::format("Unigram unknown id {} is not in the vocabulary", *unk_id));
    }
    Unigram model;
    model.unk_id_ = unk_id;
    model.vocab_.reserve(pieces.size());
    double lowest = std::numeric_limits<double>::max();
    for (std::size_t id = 0; id < pieces.size(); ++id) {
        Piece& piece = pieces[id];
        lowest = std::min(lowest, piece.score);
        model.longest_piece_ = std::max(model.longest_piece_, piece.text.size());
        // A piece's id is its position in the list. When a text occurs twice the first id and
        // score stay, though the repeated score still counts towards `lowest`. The text is moved
        // here, so its size has to be read before.
        model.vocab_.try_emplace(std::move(piece.text),
                                 Entry{static_cast<std::uint32_t>(id), piece.score});
    }
    model.unk_score_ = lowest - kUnknownPenalty;
    return model;
}

Status Unigram::tokenize(std::string_view word, std::vector<Token>& out) const {
    // best[i]: the highest score of a segmentation of word[0, i), the start of its last piece
    // and that piece's id (none for the unknown token); only character boundaries are reached.
    struct Best {
        double score = 0;
        std::size_t start = 0;
        std::optional<std::uint32_t> id;
        bool reached = false;
    };
    std::vector<Best> best(word.size() + 1);
    best[0].reached = true;
    for (std::size_t start = 0; start < word.size();) {
        const std::size_t char_length = text::next_utf8_char(word.substr(start)).length;
        if (best[start].reached) {
            const double base = best[start].score;
            bool single_char_piece = false;
            const std::size_t limit = std::min(word.size() - start, longest_piece_);
            // Lengths grow by bytes up to the longest piece, which bounds the lookups for each
            // start. If even that is shorter than this character, the loop is skipped and the
            // unknown branch below applies.
            for (std::size_t length = char_length; length <= limit; ++length) {
                const auto found = vocab_.find(word.substr(start, length));
                if (found == vocab_.end()) {
                    continue;
                }
                single_char_piece = single_char_piece || length == char_length;
                Best& end = best[start + length];
                const double score = base + found->second.score;
                // With scores a -2, b -3 and ab -4, "ab" as one piece beats a + b at -5. On a tie
                // the earlier start stays, which means the longer last piece.
                if (!end.reached || score > end.score) {
                    end = {score, start, found->second.id, true};
                }
            }
            // Without a piece for exactly this character, the unknown token bridges it, even if
            // longer pieces matched. The next character boundary is therefore always reached, and
            // so is the end of the word.
            if (!single_char_piece) {
                Best& end = best[start + char_length];
                const double score = base + unk_score_;
                if (!end.reached || score > end.score) {
                    end = {score, start, std::nullopt, true};
                }
            }
        }
        start += char_length;
    }
    // Pieces are collected from the last to the first and reach `out` in one step at the end, so a
    // failure leaves `out` as it was.
    std::vector<Token> pieces;
    bool after_unknown = false;
    for (std::size_t end = word.size(); end > 0;) {
        const Best& last = best[end];
        if (!last.id && !unk_id_) {
            return fail(fmt::format("Unigram cannot tokenise {}", word));
        }
        if (!last.id && after_unknown) {
            // The unknown token after this one takes this character too.
            Token& next = pieces.back();
            // The walk goes backwards, so back() is the token just to the right. For "xy" with
            // both unknown, "y" at [1, 2) is stored first and then grows into "xy" at [0, 2).
            next.text.insert(0, word.substr(last.start, next.start - last.start));
            next.start = last.start;
        } else {
            pieces.push_back({last.id.value_or(*unk_id_),
                              std::string(word.substr(last.start, end - last.start)), last.start,
                              end});
        }
        after_unknown = !last.id;
        end = last.start;
    }
    out.insert(out.end(), pieces.rbegin(), pieces.rend());
    return {};
}

std::optional<std::uint32_t> Unigram::token_to_id(std::string_view token) const {
    const auto found = vocab_.find(token);
    if (found == vocab_.end()) {
        return std::nullopt;
    }
    return found->second.id;
}

} // namespace tarn::platform::tokenizer
