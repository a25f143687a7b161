#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "models/downloads/runners.hpp"
#include "platform/json/record.hpp"

// On-device ONNX models, mirrored from the hub into "models-onnx" in the hub cache layout.
namespace tarn::models::downloads {

// Written "onnx", the one runtime of on-device models.
enum class ManagedLocalModelRuntime { Onnx };

struct StartManagedLocalModelDownloadInput {
    std::string jobId;
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    std::string model;
};

struct ManagedLocalModelStatusInput {
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    std::string model;
};

struct ManagedLocalModelStatus {
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    std::string model;
    bool installed = false;
    std::optional<std::string> path;
    std::optional<std::string> message;
};

// The snapshot folder that holds an ONNX file: the one "refs/main" names, else the first found.
std::optional<std::filesystem::path> installed_onnx_model_snapshot_dir(const std::string& owner,
                                                                       const std::string& repo);

Result<ManagedLocalModelStatus>
managed_local_model_status(const ManagedLocalModelStatusInput& input);

// Mirrors the repository's model files at its current revision, then writes "refs/main". Reports
// running progress and one final "completed" or "failed" event itself.
boost::asio::awaitable<void> run_onnx_download(EmitProgress emit, std::string job_id,
                                               std::string model, std::string owner,
                                               std::string repo);

} // namespace tarn::models::downloads

namespace tarn::json {

template <> struct Codec<models::downloads::ManagedLocalModelRuntime> {
    static Result<models::downloads::ManagedLocalModelRuntime> read(const Json& value);
    static Json write(models::downloads::ManagedLocalModelRuntime runtime);
};

} // namespace tarn::json

TARN_JSON_RECORD(tarn::models::downloads::StartManagedLocalModelDownloadInput, jobId, runtime,
                 model);
TARN_JSON_RECORD(tarn::models::downloads::ManagedLocalModelStatusInput, runtime, model);
TARN_JSON_RECORD(tarn::models::downloads::ManagedLocalModelStatus, runtime, model, installed, path,
                 message);
