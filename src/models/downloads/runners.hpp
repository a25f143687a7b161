#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "models/downloads/job_registry.hpp"
#include "platform/runtime/runtime.hpp"

// The work behind a download job, one runner per provider type. Each reports "running" progress
// through `emit` and returns how it ended; the job's terminal event is its caller's.
namespace tarn::models::downloads {

using EmitProgress = std::function<void(const DownloadProgress&)>;

// Where every download's progress goes (application state).
struct DownloadEvents {
    EmitProgress emit;
};

// Fetches one GGUF file of the hub into the llama.cpp models folder, continuing a partial file;
// the files are checked against the hub's listing on the runtime's blocking pool.
boost::asio::awaitable<JobResult<>> run_llamacpp_download(platform::runtime::Runtime& runtime,
                                                          EmitProgress emit, std::string job_id,
                                                          std::string model_id,
                                                          std::shared_ptr<JobSignals> signals);

// Refused on this platform.
boost::asio::awaitable<JobResult<>> run_mlx_download(EmitProgress emit, std::string job_id,
                                                     std::string base_url, std::string model_id,
                                                     std::shared_ptr<JobSignals> signals);

// Asks the Ollama server at `base_url` to pull the model and follows its streamed status lines.
boost::asio::awaitable<JobResult<>> run_ollama_pull(EmitProgress emit, std::string job_id,
                                                    std::string base_url, std::string model_id,
                                                    std::shared_ptr<JobSignals> signals);

} // namespace tarn::models::downloads
