/*
 * Converts the flat float buffer of a model run into one vector per text. output_vectors picks the
 * path from the tensor's shape: token-level output goes through pool_embedding row by row, while
 * output that already has one vector per text is sliced. Both paths meet at the optional scaling
 * to unit length. Sizes are checked against the shape before the buffer is indexed, and one bad
 * row fails the whole batch.
 */
#include "semantic/embeddings/vectors.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarn::semantic::embeddings {

namespace {

using Code = SemanticSearchErrorCode;

} // namespace

SemanticResult<std::vector<float>> pool_embedding(std::span<const float> values, std::size_t row,
                                                  std::size_t batch, std::size_t sequence,
                                                  std::size_t hidden,
                                                  std::span<const std::int64_t> attention_mask,
                                                  bool mean_pooling) {
    if (row >= batch) {
        return semantic_fail(Code::InferenceFailed,
                             "Embedding output batch index was out of bounds.");
    }
    // Holds batch * sequence after the first multiplication and the full element count after the
    // second. Without the overflow checks a wrapped product could match a small buffer and let the
    // indexing below run past its end.
    std::size_t expected = 0;
    if (__builtin_mul_overflow(batch, sequence, &expected) ||
        __builtin_mul_overflow(expected, hidden, &expected)) {
        return semantic_fail(Code::InferenceFailed, "Embedding output shape was too large.");
    }
    if (values.size() != expected) {
        return semantic_fail(
            Code::InferenceFailed,
            fmt::format("Embedding output had {} values, expected {}.", values.size(), expected));
    }
    // This product cannot wrap, as the same multiplication has just passed its overflow check.
    if (attention_mask.size() != batch * sequence) {
        return semantic_fail(Code::InferenceFailed,
                             "Embedding attention mask did not match output shape.");
    }
    // The layout is row, then token, then component. With sequence 4 and hidden 3, row 1 starts at
    // 12, and its first token covers 12 to 14.
    const std::size_t row_start = row * sequence * hidden;
    // First-token pooling does not consult the mask.
    if (!mean_pooling) {
        return std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(row_start),
                                  values.begin() + static_cast<std::ptrdiff_t>(row_start + hidden));
    }
    std::vector<float> sum(hidden, 0.0F);
    float count = 0;
    for (std::size_t token = 0; token < sequence; ++token) {
        // Padding would otherwise pull the mean towards the pad token's vectors. Unmasked (1, 2)
        // and (3, 4) beside a masked (9, 9) sum to (4, 6), and a count of 2 gives (2, 3).
        if (attention_mask[row * sequence + token] == 0) {
            continue;
        }
        count += 1;
        for (std::size_t i = 0; i < hidden; ++i) {
            sum[i] += values[row_start + token * hidden + i];
        }
    }
    // The count is a whole number, so this catches a fully masked row before the division by zero.
    if (count <= std::numeric_limits<float>::epsilon()) {
        return semantic_fail(Code::InferenceFailed, "Embedding output had no unmasked tokens.");
    }
    for (float& value : sum) {
        value /= count;
    }
    return sum;
}

// Divides by the Euclidean length: (3, 4) has norm 5 and becomes (0.6, 0.8). A vector whose norm
// is near zero, infinite or NaN stays as it is, since dividing would give meaningless components.
void normalize_in_place(std::vector<float>& vector) {
    float squares = 0;
    for (float value : vector) {
        squares += value * value;
    }
    const float norm = std::sqrt(squares);
    if (!std::isfinite(norm) || norm <= std::numeric_limits<float>::epsilon()) {
        return;
    }
    for (float& value : vector) {
        value /= norm;
    }
}

SemanticResult<std::vector<std::vector<float>>>
output_vectors(const EmbeddingModelSpec& spec, std::span<const std::int64_t> shape,
               std::span<const float> values, std::size_t batch, std::size_t sequence,
               std::span<const std::int64_t> attention_mask) {
    // Indexes the shape unchecked, so the conditions below test the rank first and rely on
    // short-circuiting. They also test the sign before the cast, which would turn -1 into a huge
    // size.
    const auto dimension = [&](std::size_t at) { return static_cast<std::size_t>(shape[at]); };
    std::vector<std::vector<float>> vectors;
    if (shape.size() == 3 && shape[0] >= 0 && shape[1] >= 0 && shape[2] >= 0 &&
        dimension(0) == batch && dimension(1) == sequence && dimension(2) == spec.dimensions) {
        for (std::size_t row = 0; row < batch; ++row) {
            auto vector = pool_embedding(values, row, batch, sequence, spec.dimensions,
                                         attention_mask, spec.mean_pooling);
            if (!vector) {
                return std::unexpected(std::move(vector.error()));
            }
            vectors.push_back(std::move(*vector));
        }
    } else if (shape.size() == 2 && shape[0] >= 0 && shape[1] >= 0 && dimension(0) == batch &&
               dimension(1) == spec.dimensions) {
        // One vector for every text, or the batch fails: a short buffer would drop documents.
        if (values.size() != batch * spec.dimensions) {
            return semantic_fail(Code::InferenceFailed,
                                 fmt::format("Embedding output had {} values, expected {}.",
                                             values.size(), batch * spec.dimensions));
        }
        // With 2 rows of 3 dimensions the slices start at 0 and 3; the size check above guarantees
        // that the last one is complete.
        for (std::size_t start = 0; start < values.size(); start += spec.dimensions) {
            vectors.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(start),
                                 values.begin() +
                                     static_cast<std::ptrdiff_t>(start + spec.dimensions));
        }
    } else {
        return semantic_fail(Code::InferenceFailed,
                             fmt::format("Semantic Search returned unexpected output shape: [{}]",
                                         fmt::join(shape, ", ")));
    }
    if (spec.normalize) {
        for (auto& vector : vectors) {
            normalize_in_place(vector);
        }
    }
    return vectors;
}

} // namespace tarn::semantic::embeddings
