#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/classifier/model_status.hpp"
#include "platform/json/record.hpp"

// On-device zero-shot classification: which of a few labelled options a text fits, each option
// with its probability, from an installed NLI cross-encoder.
namespace tarn::models::classifier {

struct ManagedLocalTextClassificationCandidate {
    std::string id;
    std::string label;
};

struct ManagedLocalTextClassificationInput {
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    std::string model;
    std::string input;
    std::vector<ManagedLocalTextClassificationCandidate> candidates;
    // Used only when it holds "{label}".
    std::optional<std::string> hypothesisTemplate;
    std::optional<std::uint64_t> maxInputTokens;
};

struct ManagedLocalTextClassificationScore {
    std::string candidateId;
    std::string label;
    float score = 0.0F;
};

struct ManagedLocalTextClassificationResult {
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    std::string model;
    std::optional<std::string> bestCandidateId;
    std::optional<float> confidence;
    std::vector<ManagedLocalTextClassificationScore> scores;
};

inline constexpr std::size_t kMaxClassificationOptions = 64;
inline constexpr const char* kDefaultHypothesisTemplate = "This message should use {label}.";

// The template with every "{label}" replaced by the label; a template without the placeholder
// gives way to the default one.
std::string hypothesis_for(const std::optional<std::string>& hypothesis_template,
                           const std::string& label);

// Blocks for loading and every inference. The loaded model is kept for the process, one at a
// time, and calls are served one after another.
Result<ManagedLocalTextClassificationResult>
classify_managed_local_text_sync(ManagedLocalTextClassificationInput input);

} // namespace tarn::models::classifier

TARN_JSON_RECORD(tarn::models::classifier::ManagedLocalTextClassificationCandidate, id, label);
TARN_JSON_RECORD(tarn::models::classifier::ManagedLocalTextClassificationInput, runtime, model,
                 input, candidates, hypothesisTemplate, maxInputTokens);
TARN_JSON_RECORD(tarn::models::classifier::ManagedLocalTextClassificationScore, candidateId, label,
                 score);
TARN_JSON_RECORD(tarn::models::classifier::ManagedLocalTextClassificationResult, runtime, model,
                 bestCandidateId, confidence, scores);
