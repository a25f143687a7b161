/*
 * Finds the best-scoring sequence of labels for a run of tokens by dynamic programming.
 * allowed_moves first lists the permitted predecessors of each label with their biases;
 * decode_labels_viterbi then walks the tokens forward, keeping the best total per label and the
 * predecessor that gave it, and finally follows those predecessors back from the chosen last
 * label.
 */
#include "policies/data_protection/viterbi.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace tarn::policies::data_protection {

namespace {

// Stands for a label no allowed path reaches. Raw scores and biases of ordinary size vanish when
// added to it in float precision, so such a total stays far below kNoPath, which separates real
// totals from unreachable ones.
constexpr float kUnreachable = -1e20F;
constexpr float kNoPath = -5e19F;

// After these tags no entity is open, so a path may end here or go on to O, B or S.
bool is_outside_like(BioesTag tag) {
    return tag == BioesTag::O || tag == BioesTag::E || tag == BioesTag::S;
}

bool is_open(BioesTag tag) {
    return tag == BioesTag::B || tag == BioesTag::I;
}

// The bias of going from `from` to `to`, or none when the move is not allowed.
std::optional<float> transition(const PrivacyLabel& from, const PrivacyLabel& to,
                                const ViterbiBiases& biases) {
    if (to.tag == BioesTag::I || to.tag == BioesTag::E) {
        if (!is_open(from.tag) || !from.entity || !to.entity || *from.entity != *to.entity) {
            return std::nullopt;
        }
        return to.tag == BioesTag::I ? biases.inside_to_continue : biases.inside_to_end;
    }
    // Here `to` is O, B or S, which cannot follow an entity still open. E and S both count as the
    // end of an entity when the bias is chosen below.
    if (!is_outside_like(from.tag)) {
        return std::nullopt;
    }
    const bool from_background = from.tag == BioesTag::O;
    if (to.tag == BioesTag::O) {
        return from_background ? biases.background_stay : biases.end_to_background;
    }
    return from_background ? biases.background_to_start : biases.end_to_start;
}

struct Move {
    std::size_t from;
    float bias;
};

// For each label, the labels it may follow, in label order, with the bias of that move: worked
// out once, so the walk over the tokens compares no entity names.
std::vector<std::vector<Move>> allowed_moves(const std::vector<PrivacyLabel>& labels,
                                             const ViterbiBiases& biases) {
    std::vector<std::vector<Move>> moves(labels.size());
    for (std::size_t to = 0; to < labels.size(); ++to) {
        for (std::size_t from = 0; from < labels.size(); ++from) {
            if (const auto bias = transition(labels[from], labels[to], biases)) {
                moves[to].push_back({from, *bias});
            }
        }
    }
    return moves;
}

} // namespace

std::vector<std::size_t> decode_labels_viterbi(std::span<const float> scores, std::size_t tokens,
                                               const std::vector<PrivacyLabel>& labels,
                                               const ViterbiBiases& biases) {
    const std::size_t count = labels.size();
    if (tokens == 0 || count == 0) {
        return {};
    }
    const std::vector<std::vector<Move>> moves = allowed_moves(labels, biases);
    // Only the last token's best scores are needed to score the next one; the way back is kept
    // for every token.
    std::vector<float> previous(count, kUnreachable);
    std::vector<float> current(count);
    // One row per token and one column per label. Row 0 is never read, as the first token has no
    // predecessor.
    std::vector<std::uint32_t> back(tokens * count, 0);
    for (std::size_t l = 0; l < count; ++l) {
        const BioesTag tag = labels[l].tag;
        if (tag == BioesTag::O || tag == BioesTag::B || tag == BioesTag::S) {
            previous[l] = scores[l];
        }
    }
    for (std::size_t t = 1; t < tokens; ++t) {
        for (std::size_t l = 0; l < count; ++l) {
            float running = kUnreachable;
            std::size_t from = 0;
            for (const Move& move : moves[l]) {
                const float candidate = (move.bias + previous[move.from]) + scores[t * count + l];
                // The strict comparison keeps the first predecessor in label order on a tie. It
                // also leaves a label with no reachable predecessor at kUnreachable, with 0 as its
                // way back.
                if (candidate > running) {
                    running = candidate;
                    from = move.from;
                }
            }
            current[l] = running;
            back[t * count + l] = static_cast<std::uint32_t>(from);
        }
        // The row just filled becomes the one to extend; the old row is fully overwritten for the
        // next token.
        std::swap(previous, current);
    }
    const std::vector<float>& last = previous;
    float chosen_value = kUnreachable;
    std::size_t chosen = 0;
    for (std::size_t l = 0; l < count; ++l) {
        if (is_outside_like(labels[l].tag) && last[l] > chosen_value) {
            chosen_value = last[l];
            chosen = l;
        }
    }
    // No complete path exists, for example when the only labels are B and I. The best label of any
    // tag is taken, and on a tie the later one wins, unlike in the loop above.
    if (chosen_value <= kNoPath) {
        chosen = 0;
        for (std::size_t l = 1; l < count; ++l) {
            if (last[l] >= last[chosen]) {
                chosen = l;
            }
        }
    }
    std::vector<std::size_t> path(tokens);
    path[tokens - 1] = chosen;
    // Each step reads the predecessor of a label already settled: with three tokens, path[2] gives
    // path[1], which gives path[0].
    for (std::size_t t = tokens - 1; t > 0; --t) {
        path[t - 1] = back[t * count + path[t]];
    }
    return path;
}

} // namespace tarn::policies::data_protection
