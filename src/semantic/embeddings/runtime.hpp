#pragma once

#include <string>
#include <vector>

#include "semantic/embeddings/model_spec.hpp"
#include "semantic/records.hpp"

// The on-device embedding runtime: one tokenizer and one ONNX Runtime session for the process,
// built on first use from the installed bundle; every pass runs under its one lock.
namespace tarn::semantic::embeddings {

enum class SemanticEmbeddingKind { Query, Document };

struct SemanticEmbeddingInput {
    std::string text;
    SemanticEmbeddingKind kind = SemanticEmbeddingKind::Document;
};

struct SemanticEmbedding {
    std::vector<float> vector;
};

// The kind's prefix from the spec, when it has one, directly followed by the text.
std::string apply_prefix(const EmbeddingModelSpec& spec, SemanticEmbeddingKind kind,
                         const std::string& text);

// Blocks: builds the runtime when none is cached, then tokenises the inputs as one padded batch,
// runs the model once and answers one vector per input, in order.
SemanticResult<std::vector<SemanticEmbedding>>
embed_texts_sync(std::vector<SemanticEmbeddingInput> inputs);

// Drops the cached runtime; the next pass loads the bundle again. Waits for a running pass.
void clear_runtime_cache();

} // namespace tarn::semantic::embeddings
