/*
 * Finds sensitive spans in a text with a token classifier and returns the text with them redacted.
 * redact_text wraps redact_text_sync, which takes the slot's lock, builds the runtime if there is
 * none and calls redact_with. That cuts the text into token windows, scores and decodes each one,
 * then merges the spans and applies them. Tokenizer, session, labels and biases share one
 * process-wide slot, and clear_runtime_cache takes the same lock. An exception during build or
 * redaction marks the slot broken, and later calls are refused.
 */
#include "policies/data_protection/redaction.hpp"

#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/onnx/runtime_slot.hpp"
#include "platform/tokenizer/tokenizer.hpp"
#include "policies/data_protection/file_digests.hpp"
#include "policies/data_protection/labels.hpp"
#include "policies/data_protection/layout.hpp"
#include "policies/data_protection/manifest.hpp"
#include "policies/data_protection/viterbi.hpp"

namespace tarn::policies::data_protection {

namespace {

using platform::onnx::Stage;
using platform::tokenizer::Encoding;

constexpr const char* kUnavailable = "Data Protection runtime is unavailable.";
// Tokens, windows and scores take up to about two hundred times the text's size at their peak; a
// longer text is refused before any of it is built.
constexpr std::size_t kMaxTextBytes = std::size_t{2} << 20;

// The four parts come from one bundle directory and belong together: the number of labels must
// equal the width of the session's scores.
struct PrivacyRuntime {
    platform::tokenizer::Tokenizer tokenizer;
    platform::onnx::Session session;
    std::vector<PrivacyLabel> labels;
    ViterbiBiases biases;
};

using RuntimeSlot = platform::onnx::RuntimeSlot<PrivacyRuntime>;

RuntimeSlot& runtime_cache() {
    // Created once, on the first call, even when several threads arrive together.
    static RuntimeSlot slot;
    return slot;
}

std::string onnx_message(const platform::onnx::Error& error) {
    switch (error.stage) {
    case Stage::Initialize:
        return "Failed to initialize ONNX Runtime: " + error.message;
    case Stage::Configure:
        return "Failed to configure Data Protection model: " + error.message;
    case Stage::Load:
        return "Failed to load Data Protection model: " + error.message;
    case Stage::Input:
        return "Failed to prepare Data Protection input: " + error.message;
    case Stage::Run:
        return "Data Protection inference failed: " + error.message;
    case Stage::Output:
        return "Data Protection output was invalid: " + error.message;
    }
    // Reached only for a stage value that matches none of the cases.
    return error.message;
}

Result<PrivacyRuntime> load_privacy_runtime(const std::filesystem::path& dir) {
    TARN_TRY(labels, load_labels(dir / "config.json"));
    const ViterbiBiases biases = load_viterbi_biases(dir / "viterbi_calibration.json");
    auto tokenizer = platform::tokenizer::Tokenizer::from_file(dir / "tokenizer.json");
    if (!tokenizer) {
        return fail("Failed to load Data Protection tokenizer: " + tokenizer.error());
    }
    // This limit makes encode move tokens beyond a window into overflowing encodings. It is set
    // here, before the tokenizer goes into the runtime, because redactions use the runtime as
    // const.
    if (auto truncated = tokenizer->set_truncation(kWindowTokens, kWindowStride); !truncated) {
        return fail("Failed to configure Data Protection tokenizer: " + truncated.error());
    }
    auto session =
        platform::onnx::Session::load(dir / "onnx" / "model_q4f16.onnx", kSessionOptions);
    if (!session) {
        return fail(onnx_message(session.error()));
    }
    return PrivacyRuntime{std::move(*tokenizer), std::move(*session), std::move(labels), biases};
}

// Every file is hashed before the model is built from it; files the model could not be built
// from are hashed again next time.
Result<PrivacyRuntime> build_privacy_runtime() {
    const std::filesystem::path dir = bundle_dir();
    TARN_CHECK(validate_bundle_for_runtime(dir));
    auto runtime = load_privacy_runtime(dir);
    if (!runtime) {
        forget_hashed_files();
    }
    return runtime;
}

// The encoding, then its overflowing windows in order.
std::vector<Encoding> flatten_encoding_windows(Encoding encoding) {
    std::vector<Encoding> windows;
    std::vector<Encoding> overflowing = std::move(encoding.overflowing);
    // A moved-from vector has no guaranteed content, so it is cleared before the first window is
    // stored. An encoding with two overflowing windows gives a list of three.
    encoding.overflowing.clear();
    windows.push_back(std::move(encoding));
    for (Encoding& window : overflowing) {
        windows.push_back(std::move(window));
    }
    return windows;
}

Result<std::vector<DataProtectionSpan>> collect_spans_for_encoding(const PrivacyRuntime& runtime,
                                                                   const std::string& text,
                                                                   const Encoding& window) {
    const std::size_t tokens = window.ids.size();
    // An empty window has nothing to find, and the model is not run on a sequence of length 0.
    if (tokens == 0) {
        return std::vector<DataProtectionSpan>{};
    }
    const std::vector<std::int64_t> ids(window.ids.begin(), window.ids.end());
    const std::vector<std::int64_t> mask(window.attention_mask.begin(),
                                         window.attention_mask.end());
    const std::vector<std::int64_t> shape{1, static_cast<std::int64_t>(tokens)};
    const std::vector<platform::onnx::Int64Input> inputs{{"input_ids", shape, ids},
                                                         {"attention_mask", shape, mask}};
    const auto& outputs = runtime.session.output_names();
    if (outputs.empty()) {
        return fail("Data Protection output was invalid: the model declares no output");
    }
    // Only the first declared output is requested, so it is the one that front() returns below.
    auto results = runtime.session.run(inputs, {outputs.front()});
    if (!results) {
        return fail(onnx_message(results.error()));
    }
    const platform::onnx::FloatOutput& scores = results->front();
    const auto width = static_cast<std::int64_t>(runtime.labels.size());
    const auto length = static_cast<std::int64_t>(tokens);
    // The leading 1 is the batch dimension and does not change the number of values: with 300
    // tokens and 10 labels, {1, 300, 10} and {300, 10} both hold 3000. A swapped {10, 300} is
    // refused, because the decoder would read scores under the wrong tokens.
    const bool fits = scores.shape == std::vector<std::int64_t>{1, length, width} ||
                      scores.shape == std::vector<std::int64_t>{length, width};
    if (!fits) {
        return fail(fmt::format("Data Protection returned an unexpected output shape: [{}]",
                                fmt::join(scores.shape, ", ")));
    }
    // Viterbi decoding chooses a label sequence for the window as a whole, with the biases
    // weighing the transitions, instead of taking each token's best label alone.
    const auto path = decode_labels_viterbi(scores.values, tokens, runtime.labels, runtime.biases);
    return collect_spans(text, window.offsets, path, runtime.labels, scores.values);
}

Result<DataProtectionRedactionResult> redact_with(const PrivacyRuntime& runtime,
                                                  const std::string& text) {
    DataProtectionRedactionResult result{
        text, false, {}, {std::string(kModelId), std::string(kVariant)}};
    auto encoding = runtime.tokenizer.encode(text, true);
    if (!encoding) {
        return fail("Failed to tokenize prompt for Data Protection: " + encoding.error());
    }
    std::vector<DataProtectionSpan> spans;
    for (const Encoding& window : flatten_encoding_windows(std::move(*encoding))) {
        // One failing window fails the whole redaction, so the caller never gets a text that was
        // checked only in part.
        TARN_TRY(found, collect_spans_for_encoding(runtime, text, window));
        spans.insert(spans.end(), found.begin(), found.end());
    }
    // Merging waits until all windows are done, because neighbouring windows can overlap and
    // report the same stretch of text twice.
    result.spans = merge_spans(std::move(spans));
    result.redacted_text = apply_redactions(text, result.spans);
    // Compares the texts instead of counting spans, so changed is true only when the output really
    // differs.
    result.changed = result.redacted_text != text;
    return result;
}

} // namespace

Result<DataProtectionRedactionResult> redact_text_sync(const std::string& text) {
    // The limit is in bytes: 2097152 are accepted, one more is refused. Testing before the lock
    // means a long text does not wait for a running redaction.
    if (text.size() > kMaxTextBytes) {
        return fail("Data Protection cannot check a text longer than 2 MiB.");
    }
    RuntimeSlot& slot = runtime_cache();
    std::lock_guard guard(slot.lock);
    if (slot.broken) {
        return fail(kUnavailable);
    }
    try {
        if (!slot.runtime) {
            // An error returned here leaves the slot empty but not broken, so the next call tries
            // the build again.
            TARN_TRY(built, build_privacy_runtime());
            slot.runtime.emplace(std::move(built));
        }
        return redact_with(*slot.runtime, text);
    } catch (...) {
        // The guard was taken outside the try block, so the lock is still held when the flag is
        // written.
        slot.broken = true;
        return fail(kUnavailable);
    }
}

Result<DataProtectionRedactionResult> redact_text(const std::string& text) {
    try {
        return redact_text_sync(text);
    } catch (const std::exception& error) {
        return fail(fmt::format("Data Protection task failed: {}", error.what()));
    }
}

void clear_runtime_cache() {
    RuntimeSlot& slot = runtime_cache();
    std::lock_guard guard(slot.lock);
    if (!slot.broken) {
        slot.runtime.reset();
    }
    // Runs while the lock is still held, so no build can slip in between the drop and this step.
    // It also runs for a broken slot.
    forget_hashed_files();
}

} // namespace tarn::policies::data_protection
