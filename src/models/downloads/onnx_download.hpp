#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "models/classifier/model_status.hpp"
#include "models/downloads/runners.hpp"
#include "platform/json/record.hpp"

// On-device ONNX models, mirrored from the hub into "models-onnx" in the hub cache layout.
namespace tarn::models::downloads {

using classifier::ManagedLocalModelRuntime;

struct StartManagedLocalModelDownloadInput {
    std::string jobId;
    ManagedLocalModelRuntime runtime = ManagedLocalModelRuntime::Onnx;
    std::string model;
};

// Mirrors the repository's model files at its current revision, then writes "refs/main"; a file
// already in place is kept only when it is the listed one (size, and SHA-256 when listed).
// A file in place that is not the listed one stays until its checked download replaces it; the
// checks run on the runtime's blocking pool. Reports running progress and one final "completed"
// or "failed" event itself.
boost::asio::awaitable<void> run_onnx_download(platform::runtime::Runtime& runtime,
                                               EmitProgress emit, std::string job_id,
                                               std::string model, std::string owner,
                                               std::string repo);

} // namespace tarn::models::downloads

TARN_JSON_RECORD(tarn::models::downloads::StartManagedLocalModelDownloadInput, jobId, runtime,
                 model);
