#pragma once

#include <optional>
#include <string>

#include "platform/json/record.hpp"

// The records the on-device model commands share, and whether a model is installed.
namespace tarn::models::classifier {

// Written "onnx", the one runtime of on-device models; read from "onnx" or {"onnx": null}.
enum class ManagedLocalModelRuntime { Onnx };

struct ManagedLocalModelStatusInput {
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    std::string model;
};

struct ManagedLocalModelStatus {
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    // As the request gave it.
    std::string model;
    bool installed = false;
    // The model's hub cache folder when installed.
    std::optional<std::string> path;
    std::optional<std::string> message;
};

// Fails only with the model id's parse error.
Result<ManagedLocalModelStatus>
managed_local_model_status(const ManagedLocalModelStatusInput& input);

} // namespace tarn::models::classifier

namespace tarn::json {

template <> struct Codec<models::classifier::ManagedLocalModelRuntime> {
    static Result<models::classifier::ManagedLocalModelRuntime> read(const Json& value);
    static Json write(models::classifier::ManagedLocalModelRuntime runtime);
};

} // namespace tarn::json

TARN_JSON_RECORD(tarn::models::classifier::ManagedLocalModelStatusInput, runtime, model);
TARN_JSON_RECORD(tarn::models::classifier::ManagedLocalModelStatus, runtime, model, installed, path,
                 message);
