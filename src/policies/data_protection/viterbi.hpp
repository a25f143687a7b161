#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "policies/data_protection/labels.hpp"

namespace tarn::policies::data_protection {

// One label index per token: the best-scoring path in which entities only appear as O, S-X,
// B-X E-X and B-X I-X … E-X, with the biases added to the transitions they name. `scores` holds
// at least `tokens` rows of one raw score per label. When no such path reaches the end, the best
// last label of any kind is taken instead.
std::vector<std::size_t> decode_labels_viterbi(std::span<const float> scores, std::size_t tokens,
                                               const std::vector<PrivacyLabel>& labels,
                                               const ViterbiBiases& biases);

} // namespace tarn::policies::data_protection
