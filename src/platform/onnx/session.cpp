/*
 * Loads ONNX Runtime as a library on first use, opens sessions on model files and runs them from
 * 64-bit integer inputs to float outputs. Session::load calls environment(), which fills the
 * shared api_table under a lock; the rest reads that table through api(), so it needs one
 * successful environment() first. A status that ends a call is turned into an Error by failure(),
 * which also releases it. Raw handles sit in Owned until they are released or pass to a Session or
 * a FloatOutput.
 */
#include "platform/onnx/session.hpp"

#include <onnxruntime_c_api.h>

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/native/library.hpp"
#include "platform/try.hpp"

namespace tarn::platform::onnx {

namespace {

// The runtime's function table, set once the library is loaded; every call below follows a
// successful environment().
const OrtApi* api_table = nullptr;

// Dereferences the table without a check or a lock: a Session comes from load(), which has passed
// environment() by then.
const OrtApi& api() {
    return *api_table;
}

// Loads the runtime library on first use, so that a start of the program does not pay for it.
Result<const OrtApi*> load_api() {
    TARN_TRY(get_base,
             native::library_function<const OrtApiBase*()>("libonnxruntime.so.1", "OrtGetApiBase"));
    // ORT_API_VERSION is fixed by the headers at build time while the library is found at run
    // time; one older than the headers answers null here.
    const OrtApi* table = get_base()->GetApi(ORT_API_VERSION);
    if (table == nullptr) {
        return fail(fmt::format("ONNX Runtime does not offer API version {}", ORT_API_VERSION));
    }
    return table;
}

// The status's message; the status is released. Null means success.
std::string take_message(OrtStatus* status) {
    // The text belongs to the status, so it is copied before the release. The status must not be
    // null.
    std::string message = api().GetErrorMessage(status);
    api().ReleaseStatus(status);
    return message;
}

// Consumes the status: the caller must neither read nor release it afterwards.
std::unexpected<Error> failure(Stage stage, OrtStatus* status) {
    return std::unexpected(Error{stage, take_message(status)});
}

// One environment for the process, as ONNX Runtime wants it; kept until exit. Its own log stays
// quiet: every failure comes back to the caller as an error.
OnnxResult<OrtEnv*> environment() {
    static std::mutex guard;
    static OrtEnv* env = nullptr;
    std::lock_guard lock(guard);
    // Library and environment are tested separately, so a failure in either leaves only what is
    // still missing to be tried again by the next call.
    if (api_table == nullptr) {
        auto table = load_api();
        if (!table) {
            return std::unexpected(Error{Stage::Initialize, table.error()});
        }
        api_table = *table;
    }
    if (env == nullptr) {
        if (OrtStatus* status = api().CreateEnv(ORT_LOGGING_LEVEL_FATAL, "vesk-tarn", &env)) {
            env = nullptr;
            return failure(Stage::Initialize, status);
        }
    }
    return env;
}

// Releases a handle through its entry in the function table when its scope ends. `value` is open
// so that its address can be passed to the runtime's create calls. It can be neither copied, which
// would release twice, nor moved, so a vector of these must be sized when built.
template <class T, void (*OrtApi::*Releaser)(T*)> struct Owned {
    T* value = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (value != nullptr) {
            (api().*Releaser)(value);
        }
    }
};

using OwnedOptions = Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using OwnedValue = Owned<OrtValue, &OrtApi::ReleaseValue>;
using OwnedMemoryInfo = Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using OwnedShapeInfo = Owned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

// Stops at the first setting refused and hands its status to the caller, who must release it; null
// means that all were accepted.
OrtStatus* configure(OrtSessionOptions* options, const SessionOptions& wanted) {
    const OrtApi& ort = api();
    if (OrtStatus* status = ort.SetSessionGraphOptimizationLevel(
            options, static_cast<GraphOptimizationLevel>(wanted.graph_optimization_level))) {
        return status;
    }
    if (OrtStatus* status = ort.SetSessionExecutionMode(
            options, wanted.sequential_execution ? ORT_SEQUENTIAL : ORT_PARALLEL)) {
        return status;
    }
    if (OrtStatus* status = ort.SetIntraOpNumThreads(options, wanted.intra_op_threads)) {
        return status;
    }
    // The runtime ignores this count under sequential execution.
    if (OrtStatus* status = ort.SetInterOpNumThreads(options, wanted.inter_op_threads)) {
        return status;
    }
    // Config entries are strings. With "0", idle pool threads block instead of busy-waiting for
    // work.
    if (OrtStatus* status = ort.AddSessionConfigEntry(options, "session.inter_op.allow_spinning",
                                                      wanted.inter_op_spinning ? "1" : "0")) {
        return status;
    }
    return ort.AddSessionConfigEntry(options, "session.intra_op.allow_spinning",
                                     wanted.intra_op_spinning ? "1" : "0");
}

using NameReader = decltype(&OrtApi::SessionGetInputName);
using CountReader = decltype(&OrtApi::SessionGetInputCount);

// The count and name readers are members of the function table, so one loop serves inputs and
// outputs alike.
OnnxResult<std::vector<std::string>> read_names(const OrtSession* session, CountReader count,
                                                NameReader name) {
    const OrtApi& ort = api();
    OrtAllocator* allocator = nullptr;
    if (OrtStatus* status = ort.GetAllocatorWithDefaultOptions(&allocator)) {
        return failure(Stage::Load, status);
    }
    std::size_t total = 0;
    if (OrtStatus* status = (ort.*count)(session, &total)) {
        return failure(Stage::Load, status);
    }
    std::vector<std::string> names;
    names.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        char* text = nullptr;
        if (OrtStatus* status = (ort.*name)(session, i, allocator, &text)) {
            return failure(Stage::Load, status);
        }
        names.emplace_back(text);
        // The runtime allocated the text and std::string has copied it, so it goes back to the
        // same allocator. A failed free does not spoil the name; only its status is released.
        if (OrtStatus* freed = ort.AllocatorFree(allocator, text)) {
            ort.ReleaseStatus(freed);
        }
    }
    return names;
}

// Takes the tensor out of `owned` only once every check has passed; on an error it stays there for
// the caller's wrapper to release.
OnnxResult<FloatOutput> read_output(std::string name, OwnedValue& owned) {
    OrtValue* value = owned.value;
    const OrtApi& ort = api();
    OwnedShapeInfo info;
    if (OrtStatus* status = ort.GetTensorTypeAndShape(value, &info.value)) {
        return failure(Stage::Output, status);
    }
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    if (OrtStatus* status = ort.GetTensorElementType(info.value, &type)) {
        return failure(Stage::Output, status);
    }
    // Checked before the data pointer is cast below, as the runtime hands it out untyped.
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        return std::unexpected(Error{
            Stage::Output, fmt::format("output {} holds elements of type {}, not 32-bit floats",
                                       name, static_cast<int>(type))});
    }
    std::size_t rank = 0;
    std::size_t count = 0;
    if (OrtStatus* status = ort.GetDimensionsCount(info.value, &rank)) {
        return failure(Stage::Output, status);
    }
    // The shape is sized to the rank first because GetDimensions writes into existing storage. A
    // shape of {2, 128, 384} has rank 3 and an element count of 98304.
    FloatOutput output{std::move(name), std::vector<std::int64_t>(rank), {}, nullptr};
    if (OrtStatus* status = ort.GetDimensions(info.value, output.shape.data(), rank)) {
        return failure(Stage::Output, status);
    }
    if (OrtStatus* status = ort.GetTensorShapeElementCount(info.value, &count)) {
        return failure(Stage::Output, status);
    }
    void* data = nullptr;
    if (OrtStatus* status = ort.GetTensorMutableData(value, &data)) {
        return failure(Stage::Output, status);
    }
    output.values = {static_cast<const float*>(data), count};
    // Leaves null behind, so the tensor has one owner; `values` points into it and dangles once
    // `tensor` is dropped.
    output.tensor.reset(std::exchange(owned.value, nullptr));
    return output;
}

} // namespace

void FloatOutput::Release::operator()(OrtValue* value) const {
    api().ReleaseValue(value);
}

void Session::Release::operator()(OrtSession* session) const {
    api().ReleaseSession(session);
}

OnnxResult<Session> Session::load(const std::filesystem::path& model,
                                  const SessionOptions& options) {
    auto env = environment();
    if (!env) {
        return std::unexpected(env.error());
    }
    const OrtApi& ort = api();
    OwnedOptions settings;
    if (OrtStatus* status = ort.CreateSessionOptions(&settings.value)) {
        return failure(Stage::Initialize, status);
    }
    if (OrtStatus* status = configure(settings.value, options)) {
        return failure(Stage::Configure, status);
    }
    OrtSession* raw = nullptr;
    if (OrtStatus* status = ort.CreateSession(*env, model.c_str(), settings.value, &raw)) {
        return failure(Stage::Load, status);
    }
    Session session;
    // Owned from here on, so a failure while reading the names still releases the session.
    session.session_.reset(raw);
    auto inputs = read_names(raw, &OrtApi::SessionGetInputCount, &OrtApi::SessionGetInputName);
    if (!inputs) {
        return std::unexpected(inputs.error());
    }
    auto outputs = read_names(raw, &OrtApi::SessionGetOutputCount, &OrtApi::SessionGetOutputName);
    if (!outputs) {
        return std::unexpected(outputs.error());
    }
    session.input_names_ = std::move(*inputs);
    session.output_names_ = std::move(*outputs);
    return session;
}

OnnxResult<std::vector<FloatOutput>> Session::run(std::span<const Int64Input> inputs,
                                                  const std::vector<std::string>& outputs) const {
    const OrtApi& ort = api();
    OwnedMemoryInfo memory;
    if (OrtStatus* status =
            ort.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory.value)) {
        return failure(Stage::Input, status);
    }
    std::vector<OwnedValue> input_values(inputs.size());
    std::vector<const char*> input_names;
    std::vector<const OrtValue*> input_pointers;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Int64Input& input = inputs[i];
        // An empty shape expects one value, {2, 3} expects 6, and a negative dimension counts as
        // 0, so {-1, 8} only fits an empty input.
        std::size_t expected = 1;
        for (std::int64_t dimension : input.shape) {
            expected *= static_cast<std::size_t>(dimension < 0 ? 0 : dimension);
        }
        if (expected != input.values.size()) {
            return std::unexpected(
                Error{Stage::Input, fmt::format("input {} has {} values for a shape of {}",
                                                input.name, input.values.size(), expected)});
        }
        // The runtime only reads inputs; its signature takes a mutable pointer.
        void* data = const_cast<std::int64_t*>(input.values.data());
        // Wraps the caller's memory without copying it, so the values must stay alive and
        // unchanged until Run returns.
        if (OrtStatus* status = ort.CreateTensorWithDataAsOrtValue(
                memory.value, data, input.values.size_bytes(), input.shape.data(),
                input.shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &input_values[i].value)) {
            return failure(Stage::Input, status);
        }
        input_names.push_back(input.name.c_str());
        input_pointers.push_back(input_values[i].value);
    }
    std::vector<const char*> output_names;
    for (const std::string& name : outputs) {
        output_names.push_back(name.c_str());
    }
    // Null entries make the runtime allocate the outputs itself.
    std::vector<OrtValue*> raw_outputs(outputs.size(), nullptr);
    OrtStatus* status = ort.Run(session_.get(), nullptr, input_names.data(), input_pointers.data(),
                                input_pointers.size(), output_names.data(), output_names.size(),
                                raw_outputs.data());
    // Wrapped before the status is looked at, so that outputs left by a failed run are released
    // too.
    std::vector<OwnedValue> output_values(outputs.size());
    for (std::size_t i = 0; i < raw_outputs.size(); ++i) {
        output_values[i].value = raw_outputs[i];
    }
    if (status != nullptr) {
        return failure(Stage::Run, status);
    }
    std::vector<FloatOutput> results;
    results.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // One bad output fails the whole run: the results read so far and the tensors still in
        // output_values are released on return.
        auto output = read_output(outputs[i], output_values[i]);
        if (!output) {
            return std::unexpected(output.error());
        }
        results.push_back(std::move(*output));
    }
    return results;
}

} // namespace tarn::platform::onnx
