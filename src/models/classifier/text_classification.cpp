/*
 * Ranks candidate labels for a text by putting each label into a hypothesis sentence and asking
 * the loaded model how strongly the text entails it. A call trims and validates its input and
 * finds the installed snapshot before it takes the lock of the process-wide runtime cache. Under
 * that lock the runtime is reused or rebuilt, the pairs are tokenized and run one by one, and the
 * logits are turned into probabilities. Candidates, hypotheses, logits and probabilities stay
 * matched by index, so no step may reorder or drop one.
 */
#include "models/classifier/text_classification.hpp"

#include <algorithm>
#include <compare>
#include <mutex>

#include <fmt/format.h>

#include "models/classifier/classifier_runtime.hpp"
#include "models/classifier/model_files.hpp"
#include "models/classifier/softmax.hpp"
#include "models/downloads/huggingface.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::classifier {

namespace {

using platform::text::trim_unicode_whitespace;

// The process's one loaded classifier; its lock is held for a whole call.
struct RuntimeCache {
    std::mutex lock;
    std::optional<OnnxTextClassifierRuntime> runtime;
    // A call ended abnormally while it held the lock.
    bool broken = false;
};

RuntimeCache& onnx_text_classifier_runtime() {
    static RuntimeCache cache;
    return cache;
}

// Trimming comes first so that an id or label of blanks alone turns empty and its option is
// dropped. With 65 options of which one has a blank label, 64 remain and validate accepts them.
void trim_candidates(std::vector<ManagedLocalTextClassificationCandidate>& candidates) {
    for (auto& candidate : candidates) {
        candidate.id = std::string(trim_unicode_whitespace(candidate.id));
        candidate.label = std::string(trim_unicode_whitespace(candidate.label));
    }
    std::erase_if(candidates, [](const ManagedLocalTextClassificationCandidate& candidate) {
        return candidate.id.empty() || candidate.label.empty();
    });
}

// Expects input that is already trimmed, since only empty strings are refused here. The limit in
// the message is written out by hand and has to change together with kMaxClassificationOptions.
Status validate(const ManagedLocalTextClassificationInput& input) {
    if (input.model.empty()) {
        return fail("Choose an on-device model.");
    }
    if (input.input.empty()) {
        return fail("Pass text to classify.");
    }
    if (input.candidates.empty()) {
        return fail("Pass at least one classification option.");
    }
    if (input.candidates.size() > kMaxClassificationOptions) {
        return fail("Pass 64 or fewer classification options.");
    }
    return {};
}

Result<std::vector<float>> entailment_logits(OnnxTextClassifierRuntime& runtime,
                                             const ManagedLocalTextClassificationInput& input) {
    // A requested limit outside the bounds is moved to the nearest bound instead of being refused;
    // without a request the model's own max_length goes through the same clamp.
    const std::uint64_t limit = std::clamp(input.maxInputTokens.value_or(runtime.max_length),
                                           kMinInputTokens, kMaxInputTokens);
    // Set on every call because the tokenizer lives on in the cached runtime, where an earlier
    // call may have left another limit.
    if (auto truncated = runtime.tokenizer.set_truncation(limit); !truncated) {
        return fail("Failed to configure local classifier: " + truncated.error());
    }
    std::vector<std::string> hypotheses;
    for (const auto& candidate : input.candidates) {
        hypotheses.push_back(hypothesis_for(input.hypothesisTemplate, candidate.label));
    }
    auto encodings = runtime.tokenizer.encode_pairs(input.input, hypotheses);
    if (!encodings) {
        return fail("Failed to tokenize text for local routing: " + encodings.error());
    }
    std::vector<float> logits;
    logits.reserve(encodings->size());
    for (const auto& encoding : *encodings) {
        // One candidate that fails ends the whole call, so a partial list of logits is never
        // returned.
        TARN_TRY(logit, classify_candidate_entailment(runtime, encoding));
        logits.push_back(logit);
    }
    return logits;
}

// Under the cache's lock: the runtime of `snapshot_dir`, built when another one or none is kept.
Result<std::vector<float>> classify_with_cache(RuntimeCache& cache,
                                               const std::filesystem::path& snapshot_dir,
                                               const ManagedLocalTextClassificationInput& input) {
    // Compared with the runtime's model_dir, so both must be spelled the same way or each call
    // would load the model again.
    const std::string key = platform::text::replace_invalid_utf8(snapshot_dir.string());
    if (!cache.runtime || cache.runtime->model_dir != key) {
        // The new runtime is complete before it replaces the kept one, so a failed build leaves
        // the old one usable. Until the replacement both are held.
        TARN_TRY(built, build_onnx_text_classifier_runtime(snapshot_dir));
        cache.runtime.emplace(std::move(built));
    }
    return entailment_logits(*cache.runtime, input);
}

// The option of the greatest probability, the later one among equals.
std::size_t winner(const std::vector<float>& probabilities) {
    // Starting from index 0 relies on at least one candidate, which validate has ensured.
    std::size_t best = 0;
    for (std::size_t i = 1; i < probabilities.size(); ++i) {
        if (std::strong_order(probabilities[i], probabilities[best]) >= 0) {
            best = i;
        }
    }
    return best;
}

} // namespace

std::string hypothesis_for(const std::optional<std::string>& hypothesis_template,
                           const std::string& label) {
    constexpr std::string_view placeholder = "{label}";
    // Without the placeholder each option would get the same sentence and the scores could not
    // tell them apart.
    const bool usable =
        hypothesis_template && hypothesis_template->find(placeholder) != std::string::npos;
    const std::string_view pattern = usable ? std::string_view(*hypothesis_template)
                                            : std::string_view(kDefaultHypothesisTemplate);
    std::string hypothesis;
    // For "Use {label}." and the label "A", the first pass appends "Use " and "A" and moves to 11,
    // and the second appends "." and returns. The search runs over the pattern alone, so a
    // "{label}" inside a label stays as it is.
    for (std::size_t at = 0;;) {
        const std::size_t found = pattern.find(placeholder, at);
        hypothesis.append(pattern.substr(at, found - at));
        if (found == std::string_view::npos) {
            return hypothesis;
        }
        hypothesis.append(label);
        at = found + placeholder.size();
    }
}

Result<ManagedLocalTextClassificationResult>
classify_managed_local_text_sync(ManagedLocalTextClassificationInput input) {
    input.model = std::string(trim_unicode_whitespace(input.model));
    input.input = std::string(trim_unicode_whitespace(input.input));
    trim_candidates(input.candidates);
    TARN_CHECK(validate(input));
    TARN_TRY(id, downloads::parse_huggingface_model_id(input.model));
    const auto snapshot_dir = installed_onnx_model_snapshot_dir(id.owner, id.repo);
    if (!snapshot_dir) {
        return fail(fmt::format("{} is not downloaded yet.", input.model));
    }

    RuntimeCache& cache = onnx_text_classifier_runtime();
    // Taken only after the input and snapshot checks, so a refused request does not wait for
    // another call's inference.
    std::lock_guard guard(cache.lock);
    if (cache.broken) {
        return fail("Local text classifier is unavailable.");
    }
    Result<std::vector<float>> logits = fail(std::string());
    try {
        logits = classify_with_cache(cache, *snapshot_dir, input);
    } catch (...) {
        // An exception may leave the runtime half changed, so later calls are refused for the rest
        // of the process. Errors returned as a Result do not set this.
        cache.broken = true;
        throw;
    }
    if (!logits) {
        return fail(std::move(logits.error()));
    }

    const std::vector<float> probabilities = softmax(*logits);
    ManagedLocalTextClassificationResult result;
    result.model = input.model;
    for (std::size_t i = 0; i < input.candidates.size(); ++i) {
        // Scores keep the order of the candidates and are not sorted by probability.
        result.scores.push_back(
            {input.candidates[i].id, input.candidates[i].label, probabilities[i]});
    }
    const std::size_t best = winner(probabilities);
    result.bestCandidateId = input.candidates[best].id;
    result.confidence = probabilities[best];
    return result;
}

} // namespace tarn::models::classifier
