/*
 * Loads a zero-shot classifier from a snapshot folder and scores encoded text pairs with it.
 * Building finds the three files, reads the entailment class from the config, then opens the
 * tokenizer and the session, stopping at the first failure. Scoring turns one encoding into a
 * batch of one, runs the session and picks the entailment value out of the output by the index
 * found while building.
 */
#include "models/classifier/classifier_runtime.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "models/classifier/model_config.hpp"
#include "models/classifier/model_files.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::models::classifier {

namespace {

using platform::onnx::Stage;

// Initialize and Configure have their own wording; errors of other stages are reported as a failed
// load.
std::string load_failure(const platform::onnx::Error& error) {
    switch (error.stage) {
    case Stage::Initialize:
        return "Failed to initialize ONNX Runtime: " + error.message;
    case Stage::Configure:
        return "Failed to configure local model: " + error.message;
    default:
        return "Failed to load local model: " + error.message;
    }
}

std::string run_failure(const platform::onnx::Error& error) {
    switch (error.stage) {
    case Stage::Input:
        return "Failed to prepare local model input: " + error.message;
    case Stage::Output:
        return "Local model output was invalid: " + error.message;
    default:
        return "Local model inference failed: " + error.message;
    }
}

// The session takes 64-bit signed inputs, while the tokenizer gives 32-bit unsigned values; each
// of those fits without loss.
std::vector<std::int64_t> widened(const std::vector<std::uint32_t>& values) {
    return {values.begin(), values.end()};
}

} // namespace

Result<OnnxTextClassifierRuntime>
build_onnx_text_classifier_runtime(const std::filesystem::path& snapshot_dir) {
    const auto tokenizer_file = preferred_file(snapshot_dir, "tokenizer.json");
    if (!tokenizer_file) {
        return fail("The local model is missing tokenizer.json.");
    }
    const auto config_file = preferred_file(snapshot_dir, "config.json");
    if (!config_file) {
        return fail("The local model is missing config.json.");
    }
    const auto model_file = preferred_onnx_model_file(snapshot_dir);
    if (!model_file) {
        return fail("The local model is missing an ONNX model file.");
    }
    TARN_TRY(config, read_onnx_text_classification_config(*config_file));
    // Scoring reads a single class from the output, so a model whose config names no usable
    // entailment class is turned away before the tokenizer and session are loaded.
    const auto entailment_index = find_entailment_index(config);
    if (!entailment_index) {
        return fail("This local model is not a compatible zero-shot classifier.");
    }
    auto tokenizer = platform::tokenizer::Tokenizer::from_file(*tokenizer_file);
    if (!tokenizer) {
        return fail("Failed to load local model tokenizer: " + tokenizer.error());
    }
    // Each run is kept to one thread, and waiting threads do not spin on the processor.
    auto session = platform::onnx::Session::load(*model_file, {.graph_optimization_level = 1,
                                                               .sequential_execution = true,
                                                               .intra_op_threads = 1,
                                                               .inter_op_threads = 1,
                                                               .intra_op_spinning = false,
                                                               .inter_op_spinning = false});
    if (!session) {
        return fail(load_failure(session.error()));
    }
    // The names must be taken before the return below: its braces are evaluated left to right, so
    // the session has been moved from by the time input_names is initialized.
    std::vector<std::string> input_names = session->input_names();
    // A config value of 514 stays 514, 16 is raised to 32 and 100000 is cut to 4096; a config
    // without the field gives 512.
    const std::uint64_t max_length =
        config.max_position_embeddings
            ? std::clamp(*config.max_position_embeddings, kMinInputTokens, kMaxInputTokens)
            : 512;
    return OnnxTextClassifierRuntime{platform::text::replace_invalid_utf8(snapshot_dir.string()),
                                     std::move(*tokenizer),
                                     std::move(*session),
                                     std::move(input_names),
                                     *entailment_index,
                                     max_length};
}

Result<float> classify_candidate_entailment(const OnnxTextClassifierRuntime& runtime,
                                            const platform::tokenizer::Encoding& encoding) {
    if (encoding.ids.empty()) {
        return fail("Local routing text produced no tokens.");
    }
    // One row of tokens: 7 ids give the shape {1, 7}. The mask and type ids are passed with this
    // same shape, so they must be as long as the ids.
    const std::vector<std::int64_t> shape{1, static_cast<std::int64_t>(encoding.ids.size())};
    const auto ids = widened(encoding.ids);
    const auto mask = widened(encoding.attention_mask);
    const auto types = widened(encoding.type_ids);
    std::vector<platform::onnx::Int64Input> inputs{{"input_ids", shape, ids},
                                                   {"attention_mask", shape, mask}};
    // Not every model declares this input, and ONNX Runtime rejects a run that feeds a name the
    // model does not know.
    if (std::ranges::find(runtime.input_names, "token_type_ids") != runtime.input_names.end()) {
        inputs.push_back({"token_type_ids", shape, types});
    }
    const auto& outputs = runtime.session.output_names();
    if (outputs.empty()) {
        return fail("Local model output was invalid: the model declares no output");
    }
    // An output called "logits" is preferred wherever it stands in the list; otherwise the first
    // declared output is taken.
    const bool has_logits = std::ranges::find(outputs, "logits") != outputs.end();
    auto results = runtime.session.run(inputs, {has_logits ? std::string("logits") : outputs[0]});
    if (!results) {
        return fail(run_failure(results.error()));
    }
    const platform::onnx::FloatOutput& output = results->front();
    const std::size_t elements = output.values.size();
    // The last dimension is the number of classes. With no shape, or a last dimension that is not
    // positive, all values count as one row.
    const std::size_t classes = !output.shape.empty() && output.shape.back() > 0
                                    ? static_cast<std::size_t>(output.shape.back())
                                    : elements;
    // These two tests keep the index below in range: the subtraction cannot wrap, and the
    // entailment index stays inside the row.
    if (runtime.entailment_index >= classes || elements < classes) {
        return fail(fmt::format("Local model returned an unexpected output shape: [{}]",
                                fmt::join(output.shape, ", ")));
    }
    // Reads from the last row. With shape {1, 3} and entailment index 2 this is 3 - 3 + 2, the
    // value at position 2.
    return output.values[elements - classes + runtime.entailment_index];
}

} // namespace tarn::models::classifier
