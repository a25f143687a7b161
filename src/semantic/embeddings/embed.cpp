/*
 * Moves embedding work off the calling coroutine and turns exceptions into InferenceFailed errors.
 */
#include "semantic/embeddings/embed.hpp"

#include <exception>

namespace tarn::semantic::embeddings {

boost::asio::awaitable<SemanticResult<std::vector<SemanticEmbedding>>>
embed_texts(const platform::shell::AppHandle& app, std::vector<SemanticEmbeddingInput> inputs) {
    if (inputs.empty()) {
        co_return std::vector<SemanticEmbedding>{};
    }
    try {
        // The job refers to `inputs` in this coroutine's frame, so the frame must live until the
        // job ends. Errors returned by embed_texts_sync pass through unchanged.
        co_return co_await app.runtime().run_blocking(
            [&inputs] { return embed_texts_sync(std::move(inputs)); });
    } catch (const std::exception& error) {
        co_return semantic_fail(SemanticSearchErrorCode::InferenceFailed,
                                std::string("Semantic Search task failed: ") + error.what());
    }
}

} // namespace tarn::semantic::embeddings
