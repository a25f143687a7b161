/*
 * Turns logits into probabilities that sum to about 1, as {1, 3} becomes roughly {0.12, 0.88}.
 */
#include "models/classifier/softmax.hpp"

#include <cmath>
#include <limits>

namespace tarn::models::classifier {

std::vector<float> softmax(const std::vector<float>& logits) {
    float greatest = -std::numeric_limits<float>::infinity();
    for (float logit : logits) {
        if (logit > greatest) {
            greatest = logit;
        }
    }
    std::vector<float> shares;
    shares.reserve(logits.size());
    float sum = 0.0F;
    for (float logit : logits) {
        // Subtracting the greatest logit keeps large values from overflowing exp. An infinite
        // greatest gives NaN here, which the sum check catches.
        shares.push_back(std::exp(logit - greatest));
        sum += shares.back();
    }
    if (!std::isfinite(sum) || !(sum > 0.0F)) {
        shares.assign(logits.size(), 1.0F / static_cast<float>(logits.size()));
        return shares;
    }
    for (float& share : shares) {
        share /= sum;
    }
    return shares;
}

} // namespace tarn::models::classifier
