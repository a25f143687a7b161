#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/onnx/session.hpp"
#include "platform/tokenizer/tokenizer.hpp"

// One loaded zero-shot classifier: an NLI cross-encoder scoring a premise against a hypothesis.
namespace tarn::models::classifier {

struct OnnxTextClassifierRuntime {
    // The snapshot folder it was loaded from, as UTF-8 text: the cache key.
    std::string model_dir;
    platform::tokenizer::Tokenizer tokenizer;
    platform::onnx::Session session;
    std::vector<std::string> input_names;
    std::uint64_t entailment_index = 0;
    // The model's position embeddings clamped to the token limits, or 512.
    std::uint64_t max_length = 512;
};

// Token limits of one premise and hypothesis pair.
inline constexpr std::uint64_t kMinInputTokens = 32;
inline constexpr std::uint64_t kMaxInputTokens = 4096;

// Reads tokenizer.json, config.json and the preferred ONNX file of the snapshot folder; each
// failure is the classifier's own sentence ("The local model is missing tokenizer.json.", ...).
Result<OnnxTextClassifierRuntime>
build_onnx_text_classifier_runtime(const std::filesystem::path& snapshot_dir);

// The entailment logit of one encoded pair of text and hypothesis.
Result<float> classify_candidate_entailment(const OnnxTextClassifierRuntime& runtime,
                                            const platform::tokenizer::Encoding& encoding);

} // namespace tarn::models::classifier
