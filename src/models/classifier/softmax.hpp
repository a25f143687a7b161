#pragma once

#include <vector>

namespace tarn::models::classifier {

// The probabilities of the logits relative to each other, in 32-bit floats; NaN logits are
// passed over for the maximum, and a sum that is not a positive finite number gives every logit
// an equal share.
std::vector<float> softmax(const std::vector<float>& logits);

} // namespace tarn::models::classifier
