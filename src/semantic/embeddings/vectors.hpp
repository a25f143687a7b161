#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "semantic/embeddings/model_spec.hpp"
#include "semantic/records.hpp"

// From the model's output tensor to one unit vector per input.
namespace tarn::semantic::embeddings {

// The row's sentence vector: its first token's vector, or with `mean_pooling` the mean of its
// unmasked token vectors.
SemanticResult<std::vector<float>> pool_embedding(std::span<const float> values, std::size_t row,
                                                  std::size_t batch, std::size_t sequence,
                                                  std::size_t hidden,
                                                  std::span<const std::int64_t> attention_mask,
                                                  bool mean_pooling);

// [batch, sequence, dimensions] is pooled row by row, [batch, dimensions] cut into rows; any
// other shape is refused naming it. With the spec's normalise flag every vector whose norm is
// finite and above the float epsilon is scaled to unit length.
SemanticResult<std::vector<std::vector<float>>>
output_vectors(const EmbeddingModelSpec& spec, std::span<const std::int64_t> shape,
               std::span<const float> values, std::size_t batch, std::size_t sequence,
               std::span<const std::int64_t> attention_mask);

void normalize_in_place(std::vector<float>& vector);

} // namespace tarn::semantic::embeddings
