#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct OrtSession;
struct OrtValue;

namespace tarn::platform::onnx {

// The step of ONNX Runtime that failed, so callers can word each one.
enum class Stage { Initialize, Configure, Load, Input, Run, Output };

struct Error {
    Stage stage;
    // ONNX Runtime's own message, or ours where the runtime has none.
    std::string message;
};

template <class T> using OnnxResult = std::expected<T, Error>;

struct SessionOptions {
    // ONNX Runtime's levels: 0 none, 1 basic, 2 extended, 99 all.
    int graph_optimization_level = 1;
    bool sequential_execution = true;
    int intra_op_threads = 1;
    int inter_op_threads = 1;
    bool intra_op_spinning = false;
    bool inter_op_spinning = false;
};

// One named input of signed 64-bit integers, read in place for the length of the run.
struct Int64Input {
    std::string name;
    std::vector<std::int64_t> shape;
    std::span<const std::int64_t> values;
};

// One output, read in place in the runtime's memory, which it holds until it is dropped: a
// batch's hidden states are tens of megabytes.
struct FloatOutput {
    struct Release {
        void operator()(OrtValue* value) const;
    };

    std::string name;
    std::vector<std::int64_t> shape;
    std::span<const float> values;
    std::unique_ptr<OrtValue, Release> tensor;
};

// One inference session on a model file, on the CPU. Runs may come from any thread, one at a
// time or several at once, as ONNX Runtime allows.
class Session {
public:
    static OnnxResult<Session> load(const std::filesystem::path& model,
                                    const SessionOptions& options);

    // The model's declared names, in its order.
    const std::vector<std::string>& input_names() const { return input_names_; }
    const std::vector<std::string>& output_names() const { return output_names_; }

    // Runs the model once and returns the named outputs in the order asked, each read as 32-bit
    // floats (an output of another element type fails at the Output stage).
    OnnxResult<std::vector<FloatOutput>> run(std::span<const Int64Input> inputs,
                                             const std::vector<std::string>& outputs) const;

private:
    struct Release {
        void operator()(OrtSession* session) const;
    };

    Session() = default;

    std::unique_ptr<OrtSession, Release> session_;
    std::vector<std::string> input_names_;
    std::vector<std::string> output_names_;
};

} // namespace tarn::platform::onnx
