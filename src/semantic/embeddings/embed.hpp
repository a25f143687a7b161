#pragma once

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/shell/app.hpp"
#include "semantic/embeddings/runtime.hpp"

namespace tarn::semantic::embeddings {

// embed_texts_sync on the blocking pool; an empty list answers at once without loading the model.
boost::asio::awaitable<SemanticResult<std::vector<SemanticEmbedding>>>
embed_texts(const platform::shell::AppHandle& app, std::vector<SemanticEmbeddingInput> inputs);

} // namespace tarn::semantic::embeddings
