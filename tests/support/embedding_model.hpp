#pragma once

#include <filesystem>

#include "platform/json/json.hpp"

namespace tarn::testing {

struct EmbeddingModelShape {
    int hidden = 384;
    // The model answers [batch, hidden] sentence vectors instead of token vectors.
    bool pooled = false;
    bool token_types = true;
};

// Writes the small test embedding model (config.json, tokenizer.json, onnx/model.onnx) into
// `folder` with tests/support/embedding_model/make_embedding_model.py; fails the test when the
// generator fails.
void write_embedding_model(const std::filesystem::path& folder, EmbeddingModelShape shape = {});

struct NliModelShape {
    // Rows of the position table: a longer input fails the run.
    int positions = 512;
    bool token_types = true;
};

// Writes the small zero-shot classifier (config.json, tokenizer.json, onnx/model.onnx) into
// `folder` with tests/support/nli_model/make_nli_model.py, on the same vocabulary. Its logits
// are fixed sums described in the script.
void write_nli_model(const std::filesystem::path& folder, NliModelShape shape = {});

// Runs `model` with ONNX Runtime's Node binding on the request (see run_reference.js) and
// returns its answer.
Json run_reference_model(const std::filesystem::path& model, const Json& request);

} // namespace tarn::testing
