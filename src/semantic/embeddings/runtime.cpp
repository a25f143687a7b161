/*
 * Turns a batch of texts into embedding vectors by way of a tokenizer and an ONNX session that
 * stay cached between calls. A call takes the cache lock, builds the runtime if the slot is empty,
 * and hands it to the pass, which prefixes, tokenises, pads, runs the model and passes the raw
 * output on to be pooled. Failures travel back as error results with a code and a message. An
 * exception derived from std::exception also empties the slot, so a later call starts from a new
 * build.
 */
#include "semantic/embeddings/runtime.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/onnx/runtime_slot.hpp"
#include "platform/onnx/session.hpp"
#include "platform/tokenizer/tokenizer.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/embeddings/vectors.hpp"

namespace tarn::semantic::embeddings {

namespace {

using Code = SemanticSearchErrorCode;
using platform::onnx::Stage;

// What a pass reads, kept together so that the tokenizer, session and spec come from the same
// build. Passes get it as const, so anything that changes the tokenizer has to happen in
// build_runtime.
struct SemanticRuntime {
    platform::tokenizer::Tokenizer tokenizer;
    platform::onnx::Session session;
    EmbeddingModelSpec spec;
    std::uint32_t pad_id = 0;
};

using RuntimeCache = platform::onnx::RuntimeSlot<SemanticRuntime>;

// The function-local static is constructed on the first call, which the language makes
// thread-safe, and gives embed_texts_sync and clear_runtime_cache the same slot and lock.
RuntimeCache& cache() {
    static RuntimeCache instance;
    return instance;
}

// hardware_concurrency may answer 0 when the count is unknown, which becomes 2 here. Otherwise the
// count is capped at 4: 3 cores give 3 threads, 16 give 4.
int intra_op_threads() {
    const unsigned available = std::thread::hardware_concurrency();
    return available == 0 ? 2 : static_cast<int>(std::min(available, 4U));
}

std::string onnx_message(const platform::onnx::Error& error) {
    switch (error.stage) {
    case Stage::Initialize:
        return "Semantic Search could not initialize ONNX Runtime: " + error.message;
    case Stage::Configure:
        return "Semantic Search could not configure model: " + error.message;
    case Stage::Load:
        return "Semantic Search could not load model: " + error.message;
    case Stage::Input:
        return "Semantic Search could not prepare model input: " + error.message;
    case Stage::Run:
        return "Semantic Search model failed: " + error.message;
    case Stage::Output:
        return "Semantic Search output was invalid: " + error.message;
    }
    // Reached for a stage value outside the cases above; the bare message is still reported.
    return error.message;
}

// Separates a model that could not be made ready from one that failed on a given input: Input, Run
// and Output fall to the default and become InferenceFailed.
Code onnx_code(const platform::onnx::Error& error) {
    switch (error.stage) {
    case Stage::Initialize:
    case Stage::Configure:
    case Stage::Load:
        return Code::ModelLoadFailed;
    default:
        return Code::InferenceFailed;
    }
}

// The bundle is checked first, so a missing or broken one is reported with its own error and not
// as a tokenizer or session failure.
SemanticResult<SemanticRuntime> build_runtime() {
    if (auto valid = validate_bundle_at(default_model_dir()); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    EmbeddingModelSpec spec = default_model_spec();
    auto tokenizer = platform::tokenizer::Tokenizer::from_file(spec.tokenizer_path);
    if (!tokenizer) {
        return semantic_fail(Code::ModelLoadFailed,
                             "Semantic Search could not load tokenizer: " + tokenizer.error());
    }
    // Caps the tokens of one text, and with them the sequence length that run_pass pads the whole
    // batch to.
    if (auto truncated = tokenizer->set_truncation(spec.max_tokens); !truncated) {
        return semantic_fail(Code::ModelLoadFailed,
                             "Semantic Search could not configure tokenizer: " + truncated.error());
    }
    // Looked up while the tokenizer is still here, as it is moved into the runtime below. A
    // vocabulary without this token pads with id 0.
    const std::uint32_t pad_id = tokenizer->token_to_id("[PAD]").value_or(0);
    // Sequential execution runs one graph node at a time, so the parallelism comes from the
    // intra-op threads. With spinning off, idle worker threads block and do not burn CPU between
    // passes.
    auto session =
        platform::onnx::Session::load(spec.model_path, {.graph_optimization_level = 1,
                                                        .sequential_execution = true,
                                                        .intra_op_threads = intra_op_threads(),
                                                        .inter_op_threads = 1,
                                                        .intra_op_spinning = false,
                                                        .inter_op_spinning = false});
    if (!session) {
        return semantic_fail(onnx_code(session.error()), onnx_message(session.error()));
    }
    return SemanticRuntime{std::move(*tokenizer), std::move(*session), std::move(spec), pad_id};
}

SemanticResult<std::vector<SemanticEmbedding>>
run_pass(const SemanticRuntime& runtime, const std::vector<SemanticEmbeddingInput>& inputs) {
    std::vector<std::string> texts;
    texts.reserve(inputs.size());
    for (const SemanticEmbeddingInput& input : inputs) {
        texts.push_back(apply_prefix(runtime.spec, input.kind, input.text));
    }
    auto encodings = runtime.tokenizer.encode_batch(texts);
    if (!encodings) {
        return semantic_fail(Code::TokenizationFailed,
                             "Semantic Search could not read search text: " + encodings.error());
    }
    const std::size_t batch = encodings->size();
    std::size_t sequence = 0;
    for (const auto& encoding : *encodings) {
        sequence = std::max(sequence, encoding.ids.size());
    }
    // Stops before a zero-sized tensor is built, whether there are no rows or every row is empty.
    if (batch == 0 || sequence == 0) {
        return semantic_fail(Code::TokenizationFailed, "Search text produced no tokens.");
    }
    // Flat row-major buffers, prefilled with padding. Two texts of 3 and 5 tokens give a sequence
    // of 5 and 10 slots; row 1 starts at 5, and slots 3 and 4 keep the pad id with mask 0.
    std::vector<std::int64_t> ids(batch * sequence, runtime.pad_id);
    std::vector<std::int64_t> mask(batch * sequence, 0);
    std::vector<std::int64_t> types(batch * sequence, 0);
    // The row width was measured on ids alone, so these copies rely on the mask and type ids of an
    // encoding being no longer than its ids.
    for (std::size_t row = 0; row < batch; ++row) {
        const auto& encoding = (*encodings)[row];
        std::ranges::copy(encoding.ids, ids.begin() + static_cast<std::ptrdiff_t>(row * sequence));
        std::ranges::copy(encoding.attention_mask,
                          mask.begin() + static_cast<std::ptrdiff_t>(row * sequence));
        std::ranges::copy(encoding.type_ids,
                          types.begin() + static_cast<std::ptrdiff_t>(row * sequence));
    }
    const std::vector<std::int64_t> shape{static_cast<std::int64_t>(batch),
                                          static_cast<std::int64_t>(sequence)};
    std::vector<platform::onnx::Int64Input> feeds{{"input_ids", shape, ids},
                                                  {"attention_mask", shape, mask}};
    // ONNX Runtime rejects a feed whose name the model does not declare, so token types are sent
    // just to models that ask for them.
    const auto& declared = runtime.session.input_names();
    if (std::ranges::find(declared, "token_type_ids") != declared.end()) {
        feeds.push_back({"token_type_ids", shape, types});
    }
    const auto& outputs = runtime.session.output_names();
    if (outputs.empty()) {
        return semantic_fail(Code::InferenceFailed,
                             "Semantic Search output was invalid: the model declares no output");
    }
    // Requests the first declared output alone; a model with several must list the embedding
    // tensor first.
    auto results = runtime.session.run(feeds, {outputs.front()});
    if (!results) {
        return semantic_fail(onnx_code(results.error()), onnx_message(results.error()));
    }
    const auto& output = results->front();
    // The mask goes along so that mean pooling can leave the padded positions out.
    auto vectors = output_vectors(runtime.spec, output.shape, output.values, batch, sequence, mask);
    if (!vectors) {
        return std::unexpected(std::move(vectors.error()));
    }
    std::vector<SemanticEmbedding> embeddings;
    embeddings.reserve(vectors->size());
    for (auto& vector : *vectors) {
        embeddings.push_back({std::move(vector)});
    }
    return embeddings;
}

} // namespace

std::string apply_prefix(const EmbeddingModelSpec& spec, SemanticEmbeddingKind kind,
                         const std::string& text) {
    const auto& prefix =
        kind == SemanticEmbeddingKind::Query ? spec.query_prefix : spec.document_prefix;
    return prefix ? *prefix + text : text;
}

SemanticResult<std::vector<SemanticEmbedding>>
embed_texts_sync(std::vector<SemanticEmbeddingInput> inputs) {
    RuntimeCache& state = cache();
    // Held through both build and pass, so two first callers cannot build twice: the second waits
    // and finds the slot filled.
    std::lock_guard guard(state.lock);
    try {
        if (!state.runtime) {
            auto built = build_runtime();
            // A failed build leaves the slot empty, so the next call tries again.
            if (!built) {
                return std::unexpected(std::move(built.error()));
            }
            state.runtime.emplace(std::move(*built));
        }
        // An error result from the pass keeps the cached runtime; it takes an exception to drop
        // it.
        return run_pass(*state.runtime, inputs);
    } catch (const std::exception&) {
        // What the call left half-built is dropped, so the next call loads the bundle afresh.
        state.runtime.reset();
        return semantic_fail(Code::ModelLoadFailed, "Semantic Search runtime is unavailable.");
    }
}

void clear_runtime_cache() {
    RuntimeCache& state = cache();
    std::lock_guard guard(state.lock);
    state.runtime.reset();
}

} // namespace tarn::semantic::embeddings
